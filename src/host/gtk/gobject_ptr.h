#pragma once
// Owning pointer for GObject instances: unrefs on destruction. GTK code only.

#include <glib-object.h>

#include <memory>

namespace brimla::host::gtk {

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace brimla::host::gtk
