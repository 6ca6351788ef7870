#pragma once
// Owners for GLib references and for the contexts handed to GLib callbacks, so that each is
// released exactly once, by whoever owns it, instead of by hand-paired unref and delete calls.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace vq {

template <class T>
struct GObjectUnref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};

// Holds one reference to a GObject (a new object's, or one taken over).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

template <class T>
GObjectPtr<T> adopt_object(T* object) {
  return GObjectPtr<T>(object);
}

// A context moved onto the heap for a GLib callback; GLib frees it through `free_boxed<T>` (a
// GDestroyNotify) or `free_boxed_closure<T>` (a GClosureNotify) when the source or handler goes.
template <class T>
gpointer box(T value) {
  return new T(std::move(value));
}
template <class T>
T& unbox(gpointer data) {
  return *static_cast<T*>(data);
}
template <class T>
void free_boxed(gpointer data) {
  delete static_cast<T*>(data);
}
template <class T>
void free_boxed_closure(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

// Connects `handler` with a context the handler owns: freed when the handler is disconnected
// (at the latest when `instance` is finalised or, for widgets, destroyed).
template <class T>
gulong connect_owned(gpointer instance, const char* signal, GCallback handler, T context) {
  return g_signal_connect_data(instance, signal, handler, box(std::move(context)), free_boxed_closure<T>,
                               static_cast<GConnectFlags>(0));
}

}  // namespace vq
