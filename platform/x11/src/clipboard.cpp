/*
 * Converts text between Latin-1 and UTF-8 and serves the CLIPBOARD selection through a hidden
 * InputOnly window that is both owner and requestor. write_text keeps the text in text_ and takes
 * ownership. read_text answers from text_ while we own the selection; otherwise read_as asks the
 * owner for UTF8_STRING, then for STRING, and waits for its reply. on_request answers other
 * clients' requests to that window from text_ in the form they ask for.
 */
#include "clipboard.h"

#include "base/utf8.h"

#include <X11/Xatom.h>

#include <poll.h>

#include <chrono>
#include <climits>

namespace tonvik_x11 {

namespace utf8 = base::utf8;

// Each byte is taken as the code point of the same value, so 0xE9 comes out as the two bytes C3
// A9.
std::string latin1_to_utf8(std::string_view latin1) {
    std::string out;
    for (unsigned char c : latin1)
        utf8::append(out, c);
    return out;
}

std::string utf8_to_latin1(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8::sequence_length(text, i);
        if (length == 0) { // one '?' per byte that starts no valid sequence
            out += '?';
            ++i;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte keeps 7 - length bits; the loop then adds six bits per continuation byte.
        // For C3 A9: 0xC3 & 0x1F = 0x03, and 0x03 << 6 | 0x29 = 0xE9 is kept as one byte. For E2
        // 82 AC the result is 0x20AC, which is above 0xFF, so it becomes '?'.
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out += cp <= 0xFF ? char(cp) : '?';
        i += length;
    }
    return out;
}

X11Clipboard::X11Clipboard(Display* display)
    : display_(display) {
    XSetWindowAttributes a{};
    // A 1×1 window at -10,-10 is enough: it only gives the selection an owner and receives the
    // replies of other owners in property_.
    window_ = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, 0, &a);
    clipboard_ = XInternAtom(display, "CLIPBOARD", False);
    utf8_ = XInternAtom(display, "UTF8_STRING", False);
    targets_ = XInternAtom(display, "TARGETS", False);
    text_atom_ = XInternAtom(display, "TEXT", False);
    property_ = XInternAtom(display, "TONVIK_SELECTION", False);
    incr_ = XInternAtom(display, "INCR", False);
}

X11Clipboard::~X11Clipboard() {
    XDestroyWindow(display_, window_);
}

void X11Clipboard::write_text(const std::string& text) {
    text_ = text;
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    // XSetSelectionOwner does not report failure, so ownership is checked by reading the owner
    // back.
    if (XGetSelectionOwner(display_, clipboard_) != window_)
        throw ClipboardError("could not take ownership of the CLIPBOARD selection");
}

std::string X11Clipboard::read_text() {
    const ::Window owner = XGetSelectionOwner(display_, clipboard_);
    // We own the selection, so the text comes from text_ without a round trip through the server.
    if (owner == window_) return text_;
    if (owner == None) throw ClipboardError("the clipboard is empty");
    try {
        // Another application's text, as any text from outside: what is not strict UTF-8 is repaired (each
        // maximal invalid piece one U+FFFD) before it reaches a text field.
        return utf8::lossy(read_as(utf8_));
    } catch (const ClipboardError&) {
        // Any failure of the UTF8_STRING request leads to a second request for STRING. An owner
        // that never answers therefore costs up to two seconds.
        return latin1_to_utf8(read_as(XA_STRING));
    }
}

std::string X11Clipboard::read_as(Atom target) {
    // Clearing the property first means that old data cannot be taken for this reply.
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
    XFlush(display_);
    XEvent reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool got = false;
    while (std::chrono::steady_clock::now() < deadline) {
        // Only SelectionNotify events for our window are taken from the queue, and all other
        // events stay there. Between checks, poll waits up to 10 ms for the connection to have
        // data.
        if (XCheckTypedWindowEvent(display_, window_, SelectionNotify, &reply)) {
            got = true;
            break;
        }
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, 10);
    }
    if (!got) throw ClipboardError("the clipboard owner did not answer");
    // A reply whose property is None means that the owner refused the conversion.
    if (reply.xselection.property == None) throw ClipboardError("the clipboard holds no text");
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length LONG_MAX / 4 (in 32-bit units) asks for the whole property, and True deletes the
    // property once it has been read.
    if (XGetWindowProperty(display_, window_, property_, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success)
        throw ClipboardError("the clipboard text could not be read");
    std::string text;
    if (data && format == 8) text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    // INCR means the owner would send the text in pieces; that transfer is not carried out here.
    if (type == incr_) throw ClipboardError("the clipboard text is too large");
    if (format != 8) throw ClipboardError("the clipboard holds no text");
    return text;
}

void X11Clipboard::on_request(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // When the property is None, the reply goes into a property named after the target.
    reply.property = request.property != None ? request.property : request.target; // old clients
    if (request.target == targets_) {
        // TARGETS lists the four targets we answer as 32-bit atoms; TEXT is answered like
        // UTF8_STRING.
        const Atom offered[] = {targets_, utf8_, XA_STRING, text_atom_};
        XChangeProperty(display_, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 4);
    } else if (request.target == utf8_ || request.target == text_atom_) {
        XChangeProperty(display_, request.requestor, reply.property, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()), int(text_.size()));
    } else if (request.target == XA_STRING) {
        const std::string latin1 = utf8_to_latin1(text_);
        XChangeProperty(display_, request.requestor, reply.property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
    } else {
        // For an unknown target, a property of None tells the requestor that the request was
        // refused.
        reply.property = None;
    }
    // An event mask of 0 sends the reply to the client that created the requestor window.
    XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
}

} // namespace tonvik_x11
