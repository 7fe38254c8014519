/*
 * Gives the keyboard focus to a message box that appears under a known caption. The begin call
 * records the windows that already exist, each poll looks for a new, visible one with that
 * caption, and the first match gets the focus once. The watch holds its own X connection from
 * begin until end, which closes it and frees the watch.
 */
#include "platform/boxfocus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

struct Plat_box_focus {
    Display* display = nullptr;
    std::string caption;
    std::vector<Window> before;  // every window of the first two levels before the box
    bool given = false;
};

namespace {

// A window may go between listing it and asking about it: its errors are
// dropped, never the default handler's exit.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// The children of the root and theirs: a window manager puts each top-level
// window into a frame of its own.
std::vector<Window> top_windows(Display* d)
{
    std::vector<Window> found;
    const auto children = [d](Window w) {
        std::vector<Window> list;
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned int count = 0;
        // kids belongs to Xlib and is copied before XFree. A window that has gone makes the query
        // fail and yields an empty list.
        if (XQueryTree(d, w, &root, &parent, &kids, &count) && kids) {
            list.assign(kids, kids + count);
            XFree(kids);
        }
        return list;
    };
    for (const Window w : children(DefaultRootWindow(d))) {
        found.push_back(w);
        for (const Window c : children(w))
            found.push_back(c);
    }
    return found;
}

bool titled(Display* d, Window w, const std::string& caption)
{
    XTextProperty name{};
    if (!XGetTextProperty(d, w, &name, XA_WM_NAME) || !name.value)
        return false;
    // The property is counted bytes, not a C string, so the lengths must agree before memcmp reads
    // caption.size() bytes from it.
    const bool same = name.format == 8 && name.nitems == caption.size() &&
                      std::memcmp(name.value, caption.data(), caption.size()) == 0;
    XFree(name.value);
    return same;
}

bool viewable(Display* d, Window w)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

}  // namespace

Plat_box_focus* plat_box_focus_begin(const char* caption)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return nullptr;
    auto* watch = new Plat_box_focus;
    watch->display = d;
    watch->caption = caption ? caption : "";
    auto* old = XSetErrorHandler(ignore_error);
    watch->before = top_windows(d);
    // X errors arrive late; the sync brings them in while ignore_error is still installed. The
    // handler is process-wide, so the old one is put back straight after.
    XSync(d, False);
    XSetErrorHandler(old);
    // The poll looks windows up with binary_search, which needs sorted order.
    std::sort(watch->before.begin(), watch->before.end());
    return watch;
}

void plat_box_focus_poll(Plat_box_focus* watch)
{
    if (!watch || watch->given)
        return;
    Display* d = watch->display;
    auto* old = XSetErrorHandler(ignore_error);
    for (const Window w : top_windows(d)) {
        // A new box that is not yet viewable is passed over and given stays false, so a later poll
        // tries again; X refuses focus to an unviewable window.
        if (std::binary_search(watch->before.begin(), watch->before.end(), w) || !titled(d, w, watch->caption) ||
            !viewable(d, w))
            continue;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus != w)
            XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
        watch->given = true;
        break;
    }
    // XSetInputFocus is only queued, so its error, if the box has just closed, must be collected
    // before the old handler returns.
    XSync(d, False);
    XSetErrorHandler(old);
}

void plat_box_focus_end(Plat_box_focus* watch)
{
    if (!watch)
        return;
    XCloseDisplay(watch->display);
    delete watch;
}
