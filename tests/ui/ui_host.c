// A small host for the desktop interface's tests: Xlib and dlopen, nothing
// else. It opens fernwick_ui.so from the bundle, embeds the interface in a
// window of its own at the screen's top left corner, calls its idle
// function, and says on stdout what the interface told it:
//
//   window 0xID            the parent window (at 0,0 on the screen)
//   ready WxH              the interface is open, at the size it announced
//   write PORT VALUE       the interface set a control
//   touch PORT 1|0         the interface grabbed or let go of a control
//
// It reads commands from stdin, a line at a time, between idle calls:
//
//   set PORT VALUE         the host sets a control (port_event); answers "set PORT VALUE"
//   shot FILE              the parent window's pixels as a PPM; answers "shot FILE"
//   puts                   how often the interface has copied its picture to the window
//   render                 a fixed signal through a fresh instance of the plug-in;
//                          answers "render HASH" of the output's bits
//   open, close            instantiate the interface again, clean it up; "ready", "closed"
//   show, hide             ask for the interface's own window, or to hide it (ui:showInterface);
//                          "shown", "hidden"
//   mapped                 whether the interface's window is on the screen: "mapped 1|0"
//   quit                   answers "cpu USER SYSTEM" (seconds this process ran) and ends
//
//   ui_host BUNDLE [--scale S] [--bare] [--own-window] [--closed]
//
// --scale S offers ui:scaleFactor S; --bare offers the interface no feature
// but ui:parent; --own-window offers no parent at all, as a host that shows
// the interface in a window of the interface's own does (shots are then of
// that window); --closed starts without opening the interface.

#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <math.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#ifndef FERNWICK_URI
#error "FERNWICK_URI must name the plug-in"
#endif

// How long the loop waits for a command before it calls idle again: about
// the 30 times a second hosts call it.
#define IDLE_PERIOD_MS 33

static Display* display;
static Window parent;
static int parentWidth = 1, parentHeight = 1;

// The interface's copies of its picture to the window, counted by standing
// in for Xlib's XPutImage: the interface library's call binds to this
// program's definition first.
static unsigned long puts_count;
int XPutImage(Display* d, Drawable w, GC gc, XImage* image, int sx, int sy, int dx, int dy, unsigned width,
              unsigned height) {
    static int (*real)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned);
    if (!real)
        *(void**)&real = dlsym(RTLD_NEXT, "XPutImage");
    ++puts_count;
    return real(d, w, gc, image, sx, sy, dx, dy, width, height);
}

// urid:map over a small table.
static char* uris[64];
static uint32_t uriCount;
static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
    (void)handle;
    for (uint32_t i = 0; i < uriCount; ++i)
        if (!strcmp(uris[i], uri))
            return i + 1;
    if (uriCount == sizeof uris / sizeof uris[0])
        return 0;
    uris[uriCount] = strdup(uri);
    return ++uriCount;
}

static int resized, announcedWidth, announcedHeight;
static int resize(LV2UI_Feature_Handle handle, int width, int height) {
    (void)handle;
    resized = 1;
    announcedWidth = width;
    announcedHeight = height;
    parentWidth = width;
    parentHeight = height;
    XResizeWindow(display, parent, (unsigned)width, (unsigned)height);
    XSync(display, False);
    return 0;
}

static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
    (void)handle;
    printf("touch %u %d\n", port, grabbed ? 1 : 0);
}

static void write_port(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                       const void* buffer) {
    (void)controller;
    if (protocol != 0 || size != sizeof(float)) {
        printf("write %u protocol %u size %u\n", port, protocol, size);
        return;
    }
    float value;
    memcpy(&value, buffer, sizeof value);
    printf("write %u %.9g\n", port, (double)value);
}

static const LV2UI_Descriptor* descriptor;
static LV2UI_Handle ui;
static const LV2UI_Idle_Interface* idle;
static int bare, ownWindow;
static float scale;
static Window face; // the interface's window

static void open_ui(const char* bundle) {
    static LV2_URID_Map mapFeature = {NULL, map};
    static LV2UI_Resize resizeFeature = {NULL, resize};
    static LV2UI_Touch touchFeature = {NULL, touch};
    static LV2_Options_Option options[2];
    options[0] = (LV2_Options_Option){LV2_OPTIONS_INSTANCE,       0,     map(NULL, LV2_UI__scaleFactor), sizeof(float),
                                      map(NULL, LV2_ATOM__Float), &scale};
    options[1] = (LV2_Options_Option){LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL};
    const LV2_Feature parentFeature = {LV2_UI__parent, (void*)(uintptr_t)parent};
    const LV2_Feature mapped = {LV2_URID__map, &mapFeature};
    const LV2_Feature resizing = {LV2_UI__resize, &resizeFeature};
    const LV2_Feature touching = {LV2_UI__touch, &touchFeature};
    const LV2_Feature optioned = {LV2_OPTIONS__options, scale > 0 ? options : options + 1};
    const LV2_Feature* all[] = {&parentFeature, &mapped, &resizing, &touching, &optioned, NULL};
    const LV2_Feature* none[] = {&parentFeature, NULL};
    const LV2_Feature* parentless[] = {&mapped, &touching, &optioned, NULL};

    resized = 0;
    LV2UI_Widget widget = NULL;
    ui = descriptor->instantiate(descriptor, FERNWICK_URI, bundle, write_port, NULL, &widget,
                                 ownWindow ? parentless
                                 : bare    ? none
                                           : all);
    if (!ui) {
        printf("failed to instantiate the interface\n");
        return;
    }
    idle = descriptor->extension_data ? descriptor->extension_data(LV2_UI__idleInterface) : NULL;
    face = (Window)(uintptr_t)widget;
    if (ownWindow) {
        // Shots and the pointer go to the interface's own window, at the
        // screen's top left corner as no window manager moves it.
        parent = face;
    }
    if (!resized) {
        // No ui:resize offered: the size of the window the interface made.
        Window root;
        int x, y;
        unsigned width, height, border, depth;
        XGetGeometry(display, (Window)(uintptr_t)widget, &root, &x, &y, &width, &height, &border, &depth);
        announcedWidth = (int)width;
        announcedHeight = (int)height;
        parentWidth = announcedWidth;
        parentHeight = announcedHeight;
        if (!ownWindow)
            XResizeWindow(display, parent, width, height);
        XSync(display, False);
    }
    printf("ready %dx%d\n", announcedWidth, announcedHeight);
}

static void close_ui(void) {
    if (ui)
        descriptor->cleanup(ui);
    ui = NULL;
    idle = NULL;
}

// The parent window's pixels, as the X server shows them, in a binary PPM.
static int shot(const char* path) {
    XSync(display, False);
    XImage* image = XGetImage(display, parent, 0, 0, (unsigned)parentWidth, (unsigned)parentHeight, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    FILE* out = fopen(path, "wb");
    if (!out) {
        XDestroyImage(image);
        return 0;
    }
    fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
    const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            for (int c = 0; c < 3; ++c) {
                const unsigned long mask = masks[c];
                const int shift = __builtin_ctzl(mask);
                const unsigned long level = (pixel & mask) >> shift, top = mask >> shift;
                fputc((int)(level * 255 / top), out);
            }
        }
    XDestroyImage(image);
    return fclose(out) == 0;
}

// Two seconds of a decaying chord, at a tenth of full scale, through a fresh
// instance with its controls off their defaults: the FNV-1a hash of the
// output samples' bits.
static unsigned long long render(const char* pluginPath) {
    void* library = dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return 0;
    const LV2_Descriptor* (*entry)(uint32_t);
    *(void**)&entry = dlsym(library, "lv2_descriptor");
    const LV2_Descriptor* plugin = entry ? entry(0) : NULL;
    const LV2_Feature* features[] = {NULL};
    LV2_Handle instance = plugin ? plugin->instantiate(plugin, 48000, "", features) : NULL;
    if (!instance) {
        dlclose(library);
        return 0;
    }
    enum { kBlock = 256, kBlocks = 375 };
    static float in[kBlock], out[kBlock];
    float controls[6] = {3.5f, 7.0f, 6.0f, 8.0f, -6.0f, 1.0f};
    plugin->connect_port(instance, 0, in);
    plugin->connect_port(instance, 1, out);
    for (uint32_t i = 0; i < 6; ++i)
        plugin->connect_port(instance, 2 + i, &controls[i]);
    if (plugin->activate)
        plugin->activate(instance);
    unsigned long long hash = 1469598103934665603ull;
    for (int block = 0; block < kBlocks; ++block) {
        for (int i = 0; i < kBlock; ++i) {
            const double t = (block * kBlock + i) / 48000.0;
            in[i] = (float)(0.1 * exp(-2 * t) *
                            (sin(2 * M_PI * 82.41 * t) + 0.7 * sin(2 * M_PI * 123.47 * t) +
                             0.5 * sin(2 * M_PI * 164.81 * t)));
        }
        plugin->run(instance, kBlock);
        // The interface keeps running between blocks, as a host's would.
        if (idle)
            idle->idle(ui);
        const unsigned char* bytes = (const unsigned char*)out;
        for (size_t i = 0; i < sizeof out; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    if (plugin->deactivate)
        plugin->deactivate(instance);
    plugin->cleanup(instance);
    dlclose(library);
    return hash;
}

static double seconds(struct timeval t) { return (double)t.tv_sec + 1e-6 * (double)t.tv_usec; }

// One command; 0 when it was quit.
static int command(char* line, const char* bundle, const char* pluginPath) {
    char word[16] = "", argument[4096] = "";
    unsigned port;
    float value;
    if (sscanf(line, "set %u %f", &port, &value) == 2) {
        if (ui)
            descriptor->port_event(ui, port, sizeof value, 0, &value);
        printf("set %u %.9g\n", port, (double)value);
    } else if (sscanf(line, "shot %4095s", argument) == 1) {
        printf(shot(argument) ? "shot %s\n" : "shot %s failed\n", argument);
    } else if (sscanf(line, "%15s", word) == 1 && !strcmp(word, "puts")) {
        printf("puts %lu\n", puts_count);
    } else if (!strcmp(word, "render")) {
        printf("render %016llx\n", render(pluginPath));
    } else if (!strcmp(word, "open")) {
        if (!ui)
            open_ui(bundle);
    } else if (!strcmp(word, "close")) {
        close_ui();
        printf("closed\n");
    } else if (!strcmp(word, "show") || !strcmp(word, "hide")) {
        const LV2UI_Show_Interface* show =
            ui && descriptor->extension_data ? descriptor->extension_data(LV2_UI__showInterface) : NULL;
        if (!show)
            printf("no show interface\n");
        else if (word[0] == 's')
            printf(show->show(ui) == 0 ? "shown\n" : "show failed\n");
        else
            printf(show->hide(ui) == 0 ? "hidden\n" : "hide failed\n");
    } else if (!strcmp(word, "mapped")) {
        XWindowAttributes attributes;
        XSync(display, False);
        const int viewable =
            ui && XGetWindowAttributes(display, face, &attributes) && attributes.map_state == IsViewable;
        printf("mapped %d\n", viewable);
    } else if (!strcmp(word, "quit")) {
        return 0;
    } else if (word[0]) {
        printf("unknown command: %s\n", line);
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s BUNDLE [--scale S] [--bare] [--own-window] [--closed]\n", argv[0]);
        return 2;
    }
    const char* bundle = argv[1];
    int startClosed = 0;
    for (int i = 2; i < argc; ++i) {
        if (!strcmp(argv[i], "--scale") && i + 1 < argc)
            scale = strtof(argv[++i], NULL);
        else if (!strcmp(argv[i], "--bare"))
            bare = 1;
        else if (!strcmp(argv[i], "--own-window"))
            ownWindow = 1;
        else if (!strcmp(argv[i], "--closed"))
            startClosed = 1;
        else {
            fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    setvbuf(stdout, NULL, _IOLBF, 0);

    char uiPath[4096], pluginPath[4096];
    snprintf(uiPath, sizeof uiPath, "%s/fernwick_ui.so", bundle);
    snprintf(pluginPath, sizeof pluginPath, "%s/fernwick.so", bundle);
    void* library = dlopen(uiPath, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const LV2UI_Descriptor* (*entry)(uint32_t);
    *(void**)&entry = dlsym(library, "lv2ui_descriptor");
    for (uint32_t i = 0; entry && (descriptor = entry(i)) != NULL; ++i)
        if (!strcmp(descriptor->URI, FERNWICK_URI "#ui"))
            break;
    if (!descriptor) {
        fprintf(stderr, "%s: no interface %s#ui\n", uiPath, FERNWICK_URI);
        return 1;
    }

    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "cannot open the display %s\n", XDisplayName(NULL));
        return 1;
    }
    const int screen = DefaultScreen(display);
    parent = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, BlackPixel(display, screen),
                                 BlackPixel(display, screen));
    if (!ownWindow)
        XMapWindow(display, parent);
    XSync(display, False);
    printf("window 0x%lx\n", (unsigned long)parent);
    if (!startClosed)
        open_ui(bundle);

    char buffer[8192];
    size_t filled = 0;
    int running = 1;
    while (running) {
        struct pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
        if (poll(fds, 2, IDLE_PERIOD_MS) > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            const ssize_t got = read(0, buffer + filled, sizeof buffer - 1 - filled);
            if (got <= 0)
                break; // stdin closed: as quit
            filled += (size_t)got;
            buffer[filled] = 0;
            char* start = buffer;
            char* end;
            while (running && (end = strchr(start, '\n')) != NULL) {
                *end = 0;
                running = command(start, bundle, pluginPath);
                start = end + 1;
            }
            filled -= (size_t)(start - buffer);
            memmove(buffer, start, filled);
            if (filled == sizeof buffer - 1)
                filled = 0; // a line longer than any command
        }
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
        }
        if (idle)
            idle->idle(ui);
    }
    close_ui();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("cpu %.3f %.3f\n", seconds(usage.ru_utime), seconds(usage.ru_stime));
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
    for (uint32_t i = 0; i < uriCount; ++i)
        free(uris[i]);
    // The interface's library stays loaded, so that valgrind can still name
    // its functions in what it reports at exit.
    (void)library;
    return 0;
}
