/* X11 helper of the benchmark; every time it prints is CLOCK_MONOTONIC in
 * seconds, the clock of Python's time.monotonic().
 *
 *   xwatch watch       prints one line per event, as soon as it is read:
 *                        <t> ready
 *                        <t> map <window> <name>      (late: already mapped when first seen)
 *                        <t> unmap <window>
 *                        <t> destroy <window>
 *                        <t> active <window>          (_NET_ACTIVE_WINDOW of the root changed)
 *                      for every window made a child of the root: the root's
 *                      SubstructureNotify tells of new windows, and each then
 *                      gets a StructureNotify selection of its own, which keeps
 *                      telling of its MapNotify after the window manager has
 *                      reparented it into a frame.
 *   xwatch key K+K+K   presses the keys through XTEST (modifiers first, then the
 *                      last key), releases them, and prints the time taken just
 *                      before the last key's press was sent.
 *   xwatch type K+K+K TEXT MS
 *                      as key, then types TEXT (letters and digits) at once
 *                      after the chord, one key every MS milliseconds, and
 *                      prints the chord's time.
 *   xwatch serve       reads commands from standard input, one a line, and
 *                      answers each with the time it was done (or "error"):
 *                        key K+K+K            as xwatch key
 *                        type K+K+K TEXT MS   as xwatch type
 *                        close <window>       asks the window to close, as a
 *                                             window manager's close button does
 *   xwatch frame <window> X Y RRGGBB
 *                      reads the window's pixel at X,Y every millisecond until
 *                      it has the colour (each channel within a few steps), then
 *                      prints "<t> <reads>": the first frame showing a page's
 *                      content, where the page has that colour; one read means
 *                      it was there already.
 *   xwatch ping <window> MS
 *                      sends the window a _NET_WM_PING every MS milliseconds and
 *                      prints "<t> ping <n>" and, for the reply, "<t> pong <n>".
 *                      GDK answers pings from its event loop (to the root
 *                      window), so a late reply is a pause of the program's
 *                      main loop; an unmapped window answers too.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Windows come and go between an event and our request about them. */
static int ignore_gone_windows(Display *display, XErrorEvent *error) {
    (void)display;
    if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch)
        return 0;
    fprintf(stderr, "xwatch: X error %d on request %d\n", error->error_code, error->request_code);
    return 0;
}

static Atom net_wm_name, utf8_string, net_active_window;

/* The window's _NET_WM_NAME, else WM_NAME, on one line; "" when it has none. */
static void window_name(Display *display, Window window, char *out, size_t size) {
    out[0] = '\0';
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8_string, &type, &format, &count,
                           &after, &data) == Success && data && type == utf8_string && format == 8) {
        snprintf(out, size, "%.*s", (int)count, (const char *)data);
    } else {
        char *name = NULL;
        if (XFetchName(display, window, &name) && name) {
            snprintf(out, size, "%s", name);
            XFree(name);
        }
    }
    if (data) XFree(data);
    for (char *c = out; *c; ++c)
        if (*c == '\n' || *c == '\r') *c = ' ';
}

static void print_map(Display *display, double t, Window window, const char *late) {
    char name[512];
    window_name(display, window, name, sizeof name);
    printf("%.6f map%s 0x%lx %s\n", t, late, window, name);
    fflush(stdout);
}

static void follow(Display *display, Window window) {
    XSelectInput(display, window, StructureNotifyMask);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped)
        print_map(display, now(), window, "-late");
}

static void follow_tree(Display *display, Window window, int depth) {
    Window root, parent, *children = NULL;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
        XSelectInput(display, children[i], StructureNotifyMask);
        if (depth > 1) follow_tree(display, children[i], depth - 1);
    }
    if (children) XFree(children);
}

static void print_active(Display *display, double t, Window root) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    unsigned long active = 0;
    if (XGetWindowProperty(display, root, net_active_window, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success && data && count == 1 && format == 32)
        active = ((unsigned long *)data)[0];
    if (data) XFree(data);
    printf("%.6f active 0x%lx\n", t, active);
    fflush(stdout);
}

static _Noreturn void watch(Display *display) {
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask | PropertyChangeMask);
    /* Top-level frames and the clients inside them. */
    follow_tree(display, root, 2);
    XSync(display, False);
    printf("%.6f ready\n", now());
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        const double t = now();
        switch (event.type) {
        case CreateNotify:
            if (event.xcreatewindow.parent == root) follow(display, event.xcreatewindow.window);
            break;
        case MapNotify:
            /* From the root's substructure and from the window itself: print once. */
            if (event.xmap.event == event.xmap.window) print_map(display, t, event.xmap.window, "");
            break;
        case UnmapNotify:
            if (event.xunmap.event == event.xunmap.window) {
                printf("%.6f unmap 0x%lx\n", t, event.xunmap.window);
                fflush(stdout);
            }
            break;
        case DestroyNotify:
            if (event.xdestroywindow.event == event.xdestroywindow.window) {
                printf("%.6f destroy 0x%lx\n", t, event.xdestroywindow.window);
                fflush(stdout);
            }
            break;
        case PropertyNotify:
            if (event.xproperty.window == root && event.xproperty.atom == net_active_window)
                print_active(display, t, root);
            break;
        default:
            break;
        }
    }
}

static void sleep_ms(long ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

/* Types the text, one key press and release every interval, from now on. */
static int type_text(Display *display, const char *text, long interval_ms) {
    for (const char *c = text; *c; ++c) {
        const char name[2] = {*c, 0};
        const KeySym keysym = XStringToKeysym(name);
        const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
        if (!code) {
            fprintf(stderr, "xwatch: no key for \"%s\"\n", name);
            return 1;
        }
        if (c != text) sleep_ms(interval_ms);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
    }
    XSync(display, False);
    return 0;
}

static int press(Display *display, const char *chord, const char *text, long interval_ms) {
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        fprintf(stderr, "xwatch: the X server has no XTEST extension\n");
        return 1;
    }
    KeyCode codes[8];
    int count = 0;
    char buffer[256];
    snprintf(buffer, sizeof buffer, "%s", chord);
    for (char *save = NULL, *part = strtok_r(buffer, "+", &save); part; part = strtok_r(NULL, "+", &save)) {
        const KeySym keysym = XStringToKeysym(part);
        const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
        if (!code || count == (int)(sizeof codes / sizeof codes[0])) {
            fprintf(stderr, "xwatch: no key for \"%s\"\n", part);
            return 1;
        }
        codes[count++] = code;
    }
    if (count == 0) return 1;
    for (int i = 0; i < count - 1; ++i) XTestFakeKeyEvent(display, codes[i], True, CurrentTime);
    XSync(display, False);
    const double t = now();
    XTestFakeKeyEvent(display, codes[count - 1], True, CurrentTime);
    XFlush(display);
    for (int i = count - 1; i >= 0; --i) XTestFakeKeyEvent(display, codes[i], False, CurrentTime);
    XFlush(display);
    if (text && type_text(display, text, interval_ms) != 0) return 1;
    XSync(display, False);
    printf("%.6f\n", t);
    return 0;
}

/* WM_DELETE_WINDOW, as a window manager sends it for its close button. */
static void ask_to_close(Display *display, Window window) {
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

/* How far a channel of a read pixel may be from the page's colour: the same colour, drawn by another engine. */
enum { COLOUR_TOLERANCE = 6 };

static int frame(Display *display, Window window, int x, int y, unsigned long colour) {
    for (long reads = 1;; ++reads) {
        XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image) {
            /* A TrueColor visual of 8 bits a channel, as Xvfb's default screen has. */
            const unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            int near = 1;
            for (int shift = 0; shift <= 16; shift += 8) {
                const long difference = (long)((pixel >> shift) & 0xff) - (long)((colour >> shift) & 0xff);
                if (difference > COLOUR_TOLERANCE || difference < -COLOUR_TOLERANCE) near = 0;
            }
            if (near) {
                printf("%.6f %ld\n", now(), reads);
                return 0;
            }
        }
        /* Not yet drawn, or not viewable yet (BadMatch, ignored). */
        sleep_ms(1);
    }
}

static _Noreturn void ping(Display *display, Window window, long interval_ms) {
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom net_wm_ping = XInternAtom(display, "_NET_WM_PING", False);
    /* The replies go to the root window with SubstructureNotify. */
    XSelectInput(display, root, SubstructureNotifyMask);
    setvbuf(stdout, NULL, _IOLBF, 0);
    long sent = 0;
    double next = now();
    for (;;) {
        if (now() >= next) {
            XEvent event = {0};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long)net_wm_ping;
            event.xclient.data.l[1] = ++sent; /* the timestamp field, echoed back unchanged */
            event.xclient.data.l[2] = (long)window;
            XSendEvent(display, window, False, NoEventMask, &event);
            XFlush(display);
            printf("%.6f ping %ld\n", now(), sent);
            next += interval_ms / 1000.0;
        }
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                (Atom)event.xclient.data.l[0] == net_wm_ping && (Window)event.xclient.data.l[2] == window)
                printf("%.6f pong %ld\n", now(), event.xclient.data.l[1]);
        }
        const double wait = next - now();
        struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        if (wait > 0) poll(&connection, 1, (int)(wait * 1000) + 1);
    }
}

static int serve(Display *display) {
    char line[512];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = 0;
        int status = 1;
        char chord[256], text[256];
        long interval_ms;
        if (strncmp(line, "key ", 4) == 0) {
            /* press prints its own time */
            status = press(display, line + 4, NULL, 0);
        } else if (sscanf(line, "type %255s %255s %ld", chord, text, &interval_ms) == 3) {
            status = press(display, chord, text, interval_ms);
        } else if (strncmp(line, "close ", 6) == 0) {
            ask_to_close(display, (Window)strtoul(line + 6, NULL, 16));
            printf("%.6f\n", now());
            status = 0;
        }
        if (status != 0) printf("error\n");
        fflush(stdout);
    }
    return 0;
}

int main(int argc, char **argv) {
    const int is_watch = argc == 2 && strcmp(argv[1], "watch") == 0;
    const int is_key = argc == 3 && strcmp(argv[1], "key") == 0;
    const int is_type = argc == 5 && strcmp(argv[1], "type") == 0;
    const int is_serve = argc == 2 && strcmp(argv[1], "serve") == 0;
    const int is_frame = argc == 6 && strcmp(argv[1], "frame") == 0;
    const int is_ping = argc == 4 && strcmp(argv[1], "ping") == 0;
    if (!is_watch && !is_key && !is_type && !is_serve && !is_frame && !is_ping) {
        fprintf(stderr, "usage: %s watch | serve | key Control_L+Shift_L+q | type Control_L+Shift_L+q TEXT MS"
                " | frame WINDOW X Y RRGGBB | ping WINDOW MS\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xwatch: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(ignore_gone_windows);
    net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    utf8_string = XInternAtom(display, "UTF8_STRING", False);
    net_active_window = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    if (is_watch) watch(display);
    if (is_serve) return serve(display);
    if (is_frame)
        return frame(display, (Window)strtoul(argv[2], NULL, 16), atoi(argv[3]), atoi(argv[4]),
                     strtoul(argv[5], NULL, 16));
    if (is_ping) ping(display, (Window)strtoul(argv[2], NULL, 16), atol(argv[3]));
    const int status = press(display, argv[2], is_type ? argv[3] : NULL, is_type ? atol(argv[4]) : 0);
    XCloseDisplay(display);
    return status;
}
