// Owning handles for HarfBuzz objects: each is destroyed exactly once, on
// every path out of the scope that made it, exceptions included. The
// subsetter's objects come from its own header; Handle serves for them too.
#pragma once
#include <hb.h>

#include <memory>

namespace inkweave::text {

template <class T, void (*Destroy)(T*)>
struct HbDestroy {
  void operator()(T* p) const noexcept { Destroy(p); }
};

template <class T, void (*Destroy)(T*)>
using Handle = std::unique_ptr<T, HbDestroy<T, Destroy>>;

using HbBlob = Handle<hb_blob_t, hb_blob_destroy>;
using HbFace = Handle<hb_face_t, hb_face_destroy>;
using HbFont = Handle<hb_font_t, hb_font_destroy>;
using HbBuffer = Handle<hb_buffer_t, hb_buffer_destroy>;

// A blob over bytes that outlive it, read only.
inline HbBlob borrowed_blob(const void* data, std::size_t size) {
  return HbBlob(hb_blob_create(static_cast<const char*>(data), static_cast<unsigned>(size), HB_MEMORY_MODE_READONLY,
                               nullptr, nullptr));
}

// One table of a face as a blob of its own (empty when the face lacks it).
inline HbBlob face_table(hb_face_t* face, hb_tag_t tag) { return HbBlob(hb_face_reference_table(face, tag)); }

}  // namespace inkweave::text
