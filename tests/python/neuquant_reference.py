"""NeuQuant (Dekker, 1994) transcribed line by line in Python, to check the native quantiser against.

Integer arithmetic throughout, with C's truncating division where the published code divides signed
values. neuquant(rgb, samplefac) takes packed RGB bytes and returns (palette in network order, search),
search(r, g, b) giving the network index of the nearest colour. Slow: for frames of a few thousand pixels.
"""
def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q

def neuquant(rgb, samplefac):
    # Channel 0 is red here where the published code reads blue first; only green is special (the
    # search index), so the order of the other two changes nothing.
    netsize=256; prime=(499,491,487,503); minpic=3*503
    nbs=4; ncycles=100; ibs=16; intbias=1<<ibs; gs=10; bs=10
    beta=intbias>>bs; betagamma=intbias<<(gs-bs); initrad=netsize>>3
    rbs=6; initradius=initrad*(1<<rbs); radiusdec=30; abs_=10; initalpha=1<<abs_
    radbias=1<<8; alpharadbias=1<<(abs_+8)
    net=[[(i<<(nbs+8))//netsize]*3+[0] for i in range(netsize)]
    freq=[intbias//netsize]*netsize; bias=[0]*netsize; radpower=[0]*initrad
    lengthcount=len(rgb)
    if lengthcount<minpic: samplefac=1
    alphadec=30+(samplefac-1)//3
    samplepixels=lengthcount//(3*samplefac)
    delta=samplepixels//ncycles
    alpha=initalpha; radius=initradius; rad=radius>>rbs
    if rad<=1: rad=0
    for i in range(rad): radpower[i]=alpha*(((rad*rad-i*i)*radbias)//(rad*rad))
    if lengthcount<minpic: step=3
    elif lengthcount%prime[0]: step=3*prime[0]
    elif lengthcount%prime[1]: step=3*prime[1]
    elif lengthcount%prime[2]: step=3*prime[2]
    else: step=3*prime[3]
    pix=0; i=0
    while i<samplepixels:
        r=rgb[pix]<<nbs; g=rgb[pix+1]<<nbs; b=rgb[pix+2]<<nbs
        bestd=bestbiasd=2**31-1; bestpos=bestbiaspos=-1
        for k in range(netsize):
            n=net[k]; d=abs(n[0]-r)+abs(n[1]-g)+abs(n[2]-b)
            if d<bestd: bestd=d; bestpos=k
            bd=d-(bias[k]>>(ibs-nbs))
            if bd<bestbiasd: bestbiasd=bd; bestbiaspos=k
            bf=freq[k]>>bs; freq[k]-=bf; bias[k]+=bf<<gs
        freq[bestpos]+=beta; bias[bestpos]-=betagamma
        j=bestbiaspos; n=net[j]
        for c,t in ((0,r),(1,g),(2,b)): n[c]-=cdiv(alpha*(n[c]-t),initalpha)
        if rad:
            lo=max(j-rad,-1); hi=min(j+rad,netsize); jj=j+1; kk=j-1; m=1
            while jj<hi or kk>lo:
                a=radpower[m]; m+=1
                if jj<hi:
                    p=net[jj]; jj+=1
                    for c,t in ((0,r),(1,g),(2,b)): p[c]-=cdiv(a*(p[c]-t),alpharadbias)
                if kk>lo:
                    p=net[kk]; kk-=1
                    for c,t in ((0,r),(1,g),(2,b)): p[c]-=cdiv(a*(p[c]-t),alpharadbias)
        pix+=step
        if pix>=lengthcount: pix-=lengthcount
        i+=1
        if delta==0: delta=1
        if i%delta==0:
            alpha-=alpha//alphadec; radius-=radius//radiusdec; rad=radius>>rbs
            if rad<=1: rad=0
            for k in range(rad): radpower[k]=alpha*(((rad*rad-k*k)*radbias)//(rad*rad))
    for k in range(netsize):
        for c in range(3): net[k][c]>>=nbs
        net[k][3]=k
    palette=[tuple(n[:3]) for n in net]
    # index by green
    netindex=[0]*256; prev=0; start=0
    for i in range(netsize):
        sp=i; sv=net[i][1]
        for j in range(i+1,netsize):
            if net[j][1]<sv: sp=j; sv=net[j][1]
        if sp!=i: net[i],net[sp]=net[sp],net[i]
        if sv!=prev:
            netindex[prev]=(start+i)>>1
            for j in range(prev+1,sv): netindex[j]=i
            prev=sv; start=i
    netindex[prev]=(start+255)>>1
    for j in range(prev+1,256): netindex[j]=255
    def search(r,g,b):
        bestd=1000; best=-1; i=netindex[g]; j=i-1
        while i<netsize or j>=0:
            if i<netsize:
                p=net[i]; d=p[1]-g
                if d>=bestd: i=netsize
                else:
                    i+=1; d=abs(d)+abs(p[0]-r)
                    if d<bestd:
                        d+=abs(p[2]-b)
                        if d<bestd: bestd=d; best=p[3]
            if j>=0:
                p=net[j]; d=g-p[1]
                if d>=bestd: j=-1
                else:
                    j-=1; d=abs(d)+abs(p[0]-r)
                    if d<bestd:
                        d+=abs(p[2]-b)
                        if d<bestd: bestd=d; best=p[3]
        return best
    return palette, search
