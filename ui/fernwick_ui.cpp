// The plug-in's desktop interface: an X11 window, embedded in the host's
// (ui:parent) or a top-level one of its own when the host asks to be shown
// one (ui:showInterface). It runs only when the host calls it, from the
// host's interface thread: idle() reads this instance's X events and redraws
// when something changed, and values travel only through the host,
// write_function out and port_event in, never near the audio thread.
//
// The face is drawn by cairo into an image in memory and copied to the
// window with XPutImage. Drawing text on a cairo surface of the X server's
// own kind, and then closing the instance's Display, leaks memory in the
// cairo of Debian 12 on every open; an image surface keeps cairo away from
// the Display altogether.

#include "engine/controls.h"
#include "port_text.h"
#include "ui/face.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifndef FERNWICK_URI
#error "FERNWICK_URI must name the plug-in"
#endif
#define FERNWICK_UI_URI FERNWICK_URI "#ui"

namespace fernwick::ui {
namespace {

constexpr bool sameText(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The interface's text comes from the Turtle in port order, the values'
// ranges and defaults from the control table: they must describe the same
// controls.
constexpr bool textMatchesTable() {
    if (kPortTextCount != kControlCount)
        return false;
    for (std::uint32_t row = 0; row < kControlCount; ++row)
        if (kPortText[row].port != kParameterTable[row].port ||
            !sameText(kPortText[row].symbol, kParameterTable[row].name))
            return false;
    return true;
}
static_assert(textMatchesTable(), "the Turtle's control ports and engine/controls.h disagree");

// A pointer held still on a control this long shows its description.
constexpr double kTooltipDelay = 0.6;
// Two clicks on a control closer than this are a double click: the default.
constexpr Time kDoubleClick = 400;
// A drag over this many face units sweeps a knob's whole range; with Shift
// held, ten times as far.
constexpr double kDragTravel = 200;

struct Instance {
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;
    const LV2UI_Resize* resize;

    Display* display;
    Window window;
    bool topLevel; // a window of our own, not a child of the host's
    bool shown;
    bool closed;
    Atom protocols, deleteWindow;
    GC gc;
    XImage* image;
    unsigned char* converted; // the picture in the server's pixel layout, where it is not cairo's

    double scale;
    int width, height; // pixels
    cairo_surface_t* surface;

    FaceState face;
    bool redraw; // the picture is out of date
    bool copy;   // the window is out of date

    double pointerX, pointerY; // face units
    double hoverSince;
    double dragY;
    double dragValue; // where the drag has taken the knob, between the steps it is set to
    bool fine;
    Time lastClick;
    int lastClickRow;
};

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

float clampToRow(int row, float value) {
    const ParameterSpec& spec = kParameterTable[row];
    return value < spec.minimum ? spec.minimum : (value > spec.maximum ? spec.maximum : value);
}

// One step of the mouse wheel or an arrow key, as the Turtle's rangeSteps
// divides the control's range.
float stepOf(int row) {
    const ParameterSpec& spec = kParameterTable[row];
    return (spec.maximum - spec.minimum) / static_cast<float>(kPortText[row].rangeSteps - 1);
}

// The step nearest a value: what a host that honours rangeSteps stores, and
// what the knob's scale reads.
float nearestStep(int row, double value) {
    const ParameterSpec& spec = kParameterTable[row];
    const double step = stepOf(row);
    return clampToRow(row, static_cast<float>(spec.minimum + std::round((value - spec.minimum) / step) * step));
}

void touch(Instance* ui, int row, bool grabbed) {
    if (ui->touch)
        ui->touch->touch(ui->touch->handle, kParameterTable[row].port, grabbed);
}

// Sets a control from the face and tells the host, which passes it on to
// the plug-in.
void send(Instance* ui, int row, float value) {
    value = clampToRow(row, value);
    if (value == ui->face.values[row])
        return;
    ui->face.values[row] = value;
    ui->write(ui->controller, static_cast<std::uint32_t>(kParameterTable[row].port), sizeof value, 0, &value);
    ui->redraw = true;
}

// A change in one go (wheel, key, double click, switch): touched around it,
// so that a host recording automation takes it as one gesture.
void gesture(Instance* ui, int row, float value) {
    touch(ui, row, true);
    send(ui, row, value);
    touch(ui, row, false);
}

void nudge(Instance* ui, int row, float steps) {
    if (row == kBright) {
        gesture(ui, row, steps > 0 ? 1.0f : 0.0f);
        return;
    }
    // Whole steps from the minimum, so that a knob dragged to 6.43 steps to
    // 6.5 and 6.4, not 6.53.
    const ParameterSpec& spec = kParameterTable[row];
    const float step = stepOf(row);
    const float at = (ui->face.values[row] - spec.minimum) / step;
    const float snapped = steps > 0 ? std::floor(at + 1e-3f) : std::ceil(at - 1e-3f);
    gesture(ui, row, spec.minimum + (snapped + steps) * step);
}

void setHover(Instance* ui, int row) {
    if (row != ui->face.hover) {
        ui->face.hover = row;
        ui->redraw = true;
    }
    if (ui->face.tooltip) {
        ui->face.tooltip = false;
        ui->redraw = true;
    }
    ui->hoverSince = now();
}

// The picture as the server takes it: cairo's 32-bit pixels go as they are
// where the visual is 24-bit true colour with the usual masks, else pixel by
// pixel.
bool directPixels(Visual* visual, int depth) {
    return (depth == 24 || depth == 32) && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
           visual->blue_mask == 0xff;
}

bool makePicture(Instance* ui) {
    ui->width = static_cast<int>(std::ceil(kFaceWidth * ui->scale));
    ui->height = static_cast<int>(std::ceil(kFaceHeight * ui->scale));
    ui->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, ui->width, ui->height);
    if (cairo_surface_status(ui->surface) != CAIRO_STATUS_SUCCESS)
        return false;
    const int screen = DefaultScreen(ui->display);
    Visual* visual = DefaultVisual(ui->display, screen);
    const int depth = DefaultDepth(ui->display, screen);
    char* data;
    int stride;
    if (directPixels(visual, depth)) {
        data = reinterpret_cast<char*>(cairo_image_surface_get_data(ui->surface));
        stride = cairo_image_surface_get_stride(ui->surface);
    } else {
        stride = ui->width * 4;
        ui->converted = static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(stride), ui->height));
        if (!ui->converted)
            return false;
        data = reinterpret_cast<char*>(ui->converted);
    }
    ui->image = XCreateImage(ui->display, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                             static_cast<unsigned>(ui->width), static_cast<unsigned>(ui->height), 32, stride);
    if (!ui->image)
        return false;
    // cairo's pixels are native 32-bit words.
    const std::uint32_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    ui->image->byte_order = first ? LSBFirst : MSBFirst;
    return true;
}

void paint(Instance* ui) {
    if (ui->redraw) {
        cairo_t* cr = cairo_create(ui->surface);
        cairo_scale(cr, ui->scale, ui->scale);
        drawFace(cr, ui->face);
        cairo_destroy(cr);
        cairo_surface_flush(ui->surface);
        if (ui->converted) {
            const unsigned char* pixels = cairo_image_surface_get_data(ui->surface);
            const int stride = cairo_image_surface_get_stride(ui->surface);
            for (int y = 0; y < ui->height; ++y)
                for (int x = 0; x < ui->width; ++x) {
                    std::uint32_t p;
                    std::memcpy(&p, pixels + y * stride + 4 * x, 4);
                    XColor c;
                    c.red = static_cast<unsigned short>(((p >> 16) & 0xff) * 257);
                    c.green = static_cast<unsigned short>(((p >> 8) & 0xff) * 257);
                    c.blue = static_cast<unsigned short>((p & 0xff) * 257);
                    c.flags = DoRed | DoGreen | DoBlue;
                    XAllocColor(ui->display, DefaultColormap(ui->display, DefaultScreen(ui->display)), &c);
                    XPutPixel(ui->image, x, y, c.pixel);
                }
        }
        ui->redraw = false;
        ui->copy = true;
    }
    if (ui->copy && ui->shown) {
        XPutImage(ui->display, ui->window, ui->gc, ui->image, 0, 0, 0, 0, static_cast<unsigned>(ui->width),
                  static_cast<unsigned>(ui->height));
        XFlush(ui->display);
        ui->copy = false;
    }
}

void press(Instance* ui, const XButtonEvent& e) {
    const int row = controlAt(e.x / ui->scale, e.y / ui->scale);
    ui->face.tooltip = false;
    ui->redraw = true;
    if (row < 0)
        return;
    if (e.button == Button4 || e.button == Button5) {
        nudge(ui, row, e.button == Button4 ? 1.0f : -1.0f);
        return;
    }
    if (e.button != Button1)
        return;
    ui->face.focus = row;
    XSetInputFocus(ui->display, ui->window, RevertToParent, e.time);
    if (row == kBright) {
        gesture(ui, row, switchPosition(ui->face.values[row]) > 0.5f ? 0.0f : 1.0f);
        return;
    }
    if (row == ui->lastClickRow && e.time - ui->lastClick < kDoubleClick) {
        ui->lastClickRow = -1;
        gesture(ui, row, kParameterTable[row].defaultValue);
        return;
    }
    ui->lastClick = e.time;
    ui->lastClickRow = row;
    ui->face.dragging = row;
    ui->dragY = e.y / ui->scale;
    ui->dragValue = ui->face.values[row];
    touch(ui, row, true);
}

void release(Instance* ui, const XButtonEvent& e) {
    if (e.button != Button1 || ui->face.dragging < 0)
        return;
    touch(ui, ui->face.dragging, false);
    ui->face.dragging = -1;
    setHover(ui, controlAt(e.x / ui->scale, e.y / ui->scale));
    ui->redraw = true;
}

void motion(Instance* ui, const XMotionEvent& e) {
    ui->pointerX = e.x / ui->scale;
    ui->pointerY = e.y / ui->scale;
    const int row = ui->face.dragging;
    if (row < 0) {
        setHover(ui, controlAt(ui->pointerX, ui->pointerY));
        return;
    }
    const ParameterSpec& spec = kParameterTable[row];
    const double travel = kDragTravel * ((e.state & ShiftMask) ? 10.0 : 1.0);
    const double moved = ui->dragY - ui->pointerY;
    ui->dragY = ui->pointerY;
    // The drag's own position keeps the fractions of a step that a slow or
    // Shift drag moves by, which the knob's value, on the steps, drops.
    double at = ui->dragValue + moved / travel * (spec.maximum - spec.minimum);
    at = at < spec.minimum ? spec.minimum : (at > spec.maximum ? spec.maximum : at);
    ui->dragValue = at;
    send(ui, row, nearestStep(row, at));
}

void key(Instance* ui, XKeyEvent& e) {
    const KeySym sym = XLookupKeysym(&e, 0);
    const bool shift = e.state & ShiftMask;
    int& focus = ui->face.focus;
    switch (sym) {
    case XK_Tab:
    case XK_ISO_Left_Tab:
        if (shift || sym == XK_ISO_Left_Tab)
            focus = focus <= 0 ? kControlCount - 1 : focus - 1;
        else
            focus = focus < 0 || focus + 1 >= static_cast<int>(kControlCount) ? 0 : focus + 1;
        ui->redraw = true;
        return;
    default:
        break;
    }
    if (focus < 0)
        return;
    switch (sym) {
    case XK_Up:
    case XK_Right:
    case XK_KP_Up:
        nudge(ui, focus, 1);
        break;
    case XK_Down:
    case XK_Left:
    case XK_KP_Down:
        nudge(ui, focus, -1);
        break;
    case XK_Page_Up:
        nudge(ui, focus, 10);
        break;
    case XK_Page_Down:
        nudge(ui, focus, -10);
        break;
    case XK_space:
    case XK_Return:
        if (focus == kBright)
            gesture(ui, focus, switchPosition(ui->face.values[focus]) > 0.5f ? 0.0f : 1.0f);
        break;
    case XK_Home:
        gesture(ui, focus, kParameterTable[focus].minimum);
        break;
    case XK_End:
        gesture(ui, focus, kParameterTable[focus].maximum);
        break;
    case XK_Delete:
    case XK_BackSpace:
        gesture(ui, focus, kParameterTable[focus].defaultValue);
        break;
    default:
        break;
    }
}

void dispatch(Instance* ui, XEvent& e) {
    switch (e.type) {
    case Expose:
        ui->copy = true;
        break;
    case MapNotify:
        ui->copy = true;
        break;
    case ButtonPress:
        press(ui, e.xbutton);
        break;
    case ButtonRelease:
        release(ui, e.xbutton);
        break;
    case MotionNotify:
        motion(ui, e.xmotion);
        break;
    case EnterNotify:
        setHover(ui, controlAt(e.xcrossing.x / ui->scale, e.xcrossing.y / ui->scale));
        break;
    case LeaveNotify:
        if (ui->face.dragging < 0)
            setHover(ui, -1);
        break;
    case KeyPress:
        key(ui, e.xkey);
        break;
    case FocusOut:
        // A click that gives the window the focus while the pointer is in
        // it reports a FocusOut of detail NotifyPointer first; only the
        // focus going to another window takes it from the knob.
        if (e.xfocus.detail == NotifyPointer || e.xfocus.detail == NotifyInferior)
            break;
        if (ui->face.focus >= 0) {
            ui->face.focus = -1;
            ui->redraw = true;
        }
        break;
    case ClientMessage:
        if (ui->topLevel && e.xclient.message_type == ui->protocols &&
            static_cast<Atom>(e.xclient.data.l[0]) == ui->deleteWindow) {
            XUnmapWindow(ui->display, ui->window);
            ui->shown = false;
            ui->closed = true;
        }
        break;
    default:
        break;
    }
}

// The scale the host asks for (ui:scaleFactor); hosts that offer none leave
// it to the desktop, whose integer scale for toolkit programs is GDK_SCALE.
double scaleFrom(const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        if (!std::strcmp(features[i]->URI, LV2_URID__map))
            map = static_cast<const LV2_URID_Map*>(features[i]->data);
        else if (!std::strcmp(features[i]->URI, LV2_OPTIONS__options))
            options = static_cast<const LV2_Options_Option*>(features[i]->data);
    }
    double scale = 0;
    if (map && options) {
        const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor);
        const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
        const LV2_URID doubleType = map->map(map->handle, LV2_ATOM__Double);
        for (const LV2_Options_Option* o = options; o->key || o->value; ++o) {
            if (o->key != key || !o->value)
                continue;
            if (o->type == floatType && o->size == sizeof(float))
                scale = *static_cast<const float*>(o->value);
            else if (o->type == doubleType && o->size == sizeof(double))
                scale = *static_cast<const double*>(o->value);
        }
    }
    if (!(scale > 0)) {
        const char* desktop = std::getenv("GDK_SCALE");
        scale = desktop ? std::atof(desktop) : 1.0;
    }
    // Anything from 1 to 4; a half-broken host's 0 or 1000 is no scale.
    return scale >= 1.0 && scale <= 4.0 ? scale : 1.0;
}

void cleanup(LV2UI_Handle handle) {
    Instance* ui = static_cast<Instance*>(handle);
    if (ui->image) {
        ui->image->data = nullptr; // the pixels are cairo's or ours, not Xlib's
        XDestroyImage(ui->image);
    }
    std::free(ui->converted);
    if (ui->surface)
        cairo_surface_destroy(ui->surface);
    if (ui->display) {
        if (ui->gc)
            XFreeGC(ui->display, ui->gc);
        if (ui->window)
            XDestroyWindow(ui->display, ui->window);
        XCloseDisplay(ui->display);
    }
    std::free(ui);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (std::strcmp(pluginUri, FERNWICK_URI) != 0)
        return nullptr;
    Instance* ui = static_cast<Instance*>(std::calloc(1, sizeof(Instance)));
    if (!ui)
        return nullptr;
    ui->write = write;
    ui->controller = controller;
    ui->face.hover = ui->face.focus = ui->face.dragging = -1;
    ui->lastClickRow = -1;
    for (std::uint32_t row = 0; row < kControlCount; ++row)
        ui->face.values[row] = kParameterTable[row].defaultValue;

    Window parent = 0;
    for (int i = 0; features && features[i]; ++i) {
        if (!std::strcmp(features[i]->URI, LV2_UI__parent))
            parent = static_cast<Window>(reinterpret_cast<std::uintptr_t>(features[i]->data));
        else if (!std::strcmp(features[i]->URI, LV2_UI__resize))
            ui->resize = static_cast<const LV2UI_Resize*>(features[i]->data);
        else if (!std::strcmp(features[i]->URI, LV2_UI__touch))
            ui->touch = static_cast<const LV2UI_Touch*>(features[i]->data);
    }
    ui->scale = scaleFrom(features);

    ui->display = XOpenDisplay(nullptr);
    if (!ui->display || !makePicture(ui)) {
        cleanup(ui);
        return nullptr;
    }
    const int screen = DefaultScreen(ui->display);
    ui->topLevel = parent == 0;
    XSetWindowAttributes attributes;
    attributes.background_pixel = BlackPixel(ui->display, screen);
    attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask | KeyPressMask | FocusChangeMask;
    ui->window = XCreateWindow(ui->display, ui->topLevel ? RootWindow(ui->display, screen) : parent, 0, 0,
                               static_cast<unsigned>(ui->width), static_cast<unsigned>(ui->height), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    ui->gc = XCreateGC(ui->display, ui->window, 0, nullptr);

    // A fixed size: the face is drawn for one size at each scale, and hosts
    // that embed the window read these hints to size theirs.
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        hints->flags = PMinSize | PMaxSize | PBaseSize;
        hints->min_width = hints->max_width = hints->base_width = ui->width;
        hints->min_height = hints->max_height = hints->base_height = ui->height;
        XSetWMNormalHints(ui->display, ui->window, hints);
        XFree(hints);
    }
    XStoreName(ui->display, ui->window, "fernwick");
    // The class tells the desktop, and the tests, which window is the face.
    XClassHint* hint = XAllocClassHint();
    if (hint) {
        char name[] = "fernwick";
        char kind[] = "FernwickUi";
        hint->res_name = name;
        hint->res_class = kind;
        XSetClassHint(ui->display, ui->window, hint);
        XFree(hint);
    }
    ui->protocols = XInternAtom(ui->display, "WM_PROTOCOLS", False);
    ui->deleteWindow = XInternAtom(ui->display, "WM_DELETE_WINDOW", False);
    if (ui->topLevel) {
        XSetWMProtocols(ui->display, ui->window, &ui->deleteWindow, 1);
    } else {
        XMapRaised(ui->display, ui->window);
        ui->shown = true;
    }
    XFlush(ui->display);
    if (ui->resize)
        ui->resize->ui_resize(ui->resize->handle, ui->width, ui->height);
    ui->redraw = true;
    paint(ui);
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(ui->window));
    return ui;
}

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) {
    Instance* ui = static_cast<Instance*>(handle);
    if (format != 0 || size != sizeof(float) || port < kFirstControlPort || port >= kPortCount)
        return;
    const std::uint32_t row = port - kFirstControlPort;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    // While the guitarist drags a knob, the host's echo of an older value
    // would pull it back.
    if (static_cast<int>(row) == ui->face.dragging || value == ui->face.values[row])
        return;
    ui->face.values[row] = value;
    ui->redraw = true;
}

int idle(LV2UI_Handle handle) {
    Instance* ui = static_cast<Instance*>(handle);
    while (XPending(ui->display) > 0) {
        XEvent e;
        XNextEvent(ui->display, &e);
        dispatch(ui, e);
    }
    if (ui->face.hover >= 0 && !ui->face.tooltip && ui->face.dragging < 0 && now() - ui->hoverSince >= kTooltipDelay) {
        ui->face.tooltip = true;
        ui->redraw = true;
    }
    if (ui->redraw || ui->copy)
        paint(ui);
    return ui->closed ? 1 : 0;
}

int show(LV2UI_Handle handle) {
    Instance* ui = static_cast<Instance*>(handle);
    ui->closed = false;
    if (!ui->shown) {
        XMapRaised(ui->display, ui->window);
        XFlush(ui->display);
        ui->shown = true;
        ui->copy = true;
    }
    return 0;
}

int hide(LV2UI_Handle handle) {
    Instance* ui = static_cast<Instance*>(handle);
    if (ui->shown) {
        XUnmapWindow(ui->display, ui->window);
        XFlush(ui->display);
        ui->shown = false;
    }
    return 0;
}

const LV2UI_Idle_Interface kIdle = {idle};
const LV2UI_Show_Interface kShow = {show, hide};

const void* extensionData(const char* uri) {
    if (!std::strcmp(uri, LV2_UI__idleInterface))
        return &kIdle;
    if (!std::strcmp(uri, LV2_UI__showInterface))
        return &kShow;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {FERNWICK_UI_URI, instantiate, cleanup, portEvent, extensionData};

} // namespace
} // namespace fernwick::ui

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &fernwick::ui::kDescriptor : nullptr;
}
