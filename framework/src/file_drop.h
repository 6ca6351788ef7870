#pragma once

#include <gtk/gtk.h>

#include <functional>

#include <nlohmann/json.hpp>

namespace vq {

// The window-scoped shell event that carries native file drops to the page.
inline constexpr const char* kDragDropEvent = "drag-drop";

// Receives one drag-drop payload: {type: "enter" | "over" | "drop" | "leave"}, with
// `paths` (local files, in drop order) on enter and drop and `position` ({x, y}, physical
// pixels from the window's top-left corner, where its web view starts) on enter, over and drop.
using DragDropSink = std::function<void(const nlohmann::json&)>;

// Takes file drags away from `view`, the web view filling `window`: drags that offer
// text/uri-list are reported to `sink` instead, so the page sees no DOM drag events for them and
// the view never tries to open a dropped file; other drags (the page's own, between its elements)
// reach the page as usual. Everything attached is released with the view.
void intercept_file_drops(GtkWidget* window, GtkWidget* view, DragDropSink sink);

}  // namespace vq
