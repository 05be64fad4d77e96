#pragma once

// Ownership of GObject references kept beyond one function: a member or a
// list entry holds its reference in a `gobject_ptr`, which drops it when it
// goes. Locals use g_autoptr where the type declares its clean-up; a type
// that does not (the tray's indicator, a notification) uses this one too.

#include <glib-object.h>

#include <memory>

namespace velorin {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Takes over a reference the holder owns (a "transfer full" result, or one
// taken with `ref_object`).
template <class T>
using gobject_ptr = std::unique_ptr<T, GObjectUnref>;

// A reference of the holder's own to an object it does not own.
template <class T>
gobject_ptr<T> ref_object(T* object) {
  return gobject_ptr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace velorin
