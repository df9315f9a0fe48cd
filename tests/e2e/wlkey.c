/* Presses keys on a KDE Wayland session through kwin's fake input protocol
 * (org_kde_kwin_fake_input), as a keyboard would: the keys go through kwin's
 * global shortcuts before any window sees them.
 *
 *   wlkey tap KEY...        press and release each key in turn
 *   wlkey hold KEY SECONDS  press, wait, release
 *
 * KEY is F1..F12, a digit, a letter, or an evdev key code in decimal. kwin
 * offers the protocol only to a program whose .desktop file (found by its
 * Exec path) names org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces. */
#include <ctype.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input *fake;
static struct wl_display *display;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}
static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

static int keycode(const char *name)
{
    static const int digits[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
    static const int letters[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                    KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                    KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    static const int fkeys[12] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4,  KEY_F5,  KEY_F6,
                                  KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12};
    char *end;
    if (name[0] && !name[1]) {
        if (isdigit((unsigned char)name[0]))
            return digits[name[0] - '0'];
        if (isalpha((unsigned char)name[0]))
            return letters[toupper((unsigned char)name[0]) - 'A'];
    }
    if ((name[0] == 'F' || name[0] == 'f') && name[1]) {
        long n = strtol(name + 1, &end, 10);
        if (!*end && n >= 1 && n <= 12)
            return fkeys[n - 1];
    }
    long code = strtol(name, &end, 10);
    if (*name && !*end && code > 0 && code < KEY_MAX)
        return (int)code;
    fprintf(stderr, "wlkey: unknown key %s\n", name);
    exit(2);
}

/* Sends the key and waits until kwin has handled it. */
static void key(int code, int down)
{
    org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)code, down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                                      : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "wlkey: the compositor went away\n");
        exit(1);
    }
}

static void pause_for(double seconds)
{
    struct timespec ts = {(time_t)seconds, (long)((seconds - (time_t)seconds) * 1e9)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

/* The pointer to a place on the screen, waiting until kwin has moved it. */
static void pointer_to(double x, double y)
{
    org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "wlkey: the compositor went away\n");
        exit(1);
    }
}

static void left_button(int down)
{
    org_kde_kwin_fake_input_button(fake, BTN_LEFT, down ? WL_POINTER_BUTTON_STATE_PRESSED
                                                        : WL_POINTER_BUTTON_STATE_RELEASED);
    wl_display_roundtrip(display);
}

/* Presses the left button at (x1, y1), moves to (x2, y2) in small steps as a
 * hand does, and lets go. */
static void drag(double x1, double y1, double x2, double y2)
{
    pointer_to(x1, y1);
    pause_for(0.1);
    left_button(1);
    pause_for(0.1);
    for (int i = 1; i <= 20; i++) {
        pointer_to(x1 + (x2 - x1) * i / 20, y1 + (y2 - y1) * i / 20);
        pause_for(0.02);
    }
    pause_for(0.1);
    left_button(0);
    pause_for(0.1);
}

static volatile sig_atomic_t stop;
static void on_signal(int sig) { (void)sig, stop = 1; }

static int usage(void)
{
    fprintf(stderr, "usage: wlkey tap KEY... | hold KEY SECONDS | drag X1 Y1 X2 Y2\n");
    return 2;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    const char *cmd = argv[1];
    if (strcmp(cmd, "hold") == 0 ? argc != 4
                                 : strcmp(cmd, "drag") == 0 ? argc != 6 : strcmp(cmd, "tap") != 0)
        return usage();
    display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wlkey: no Wayland display (WAYLAND_DISPLAY=%s)\n", getenv("WAYLAND_DISPLAY") ?: "");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake) {
        fprintf(stderr, "wlkey: the compositor does not offer org_kde_kwin_fake_input version 4 to this "
                        "program (kwin wants a .desktop file whose Exec is this program's path, with "
                        "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input)\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "velmora tests", "presses keys for the end-to-end tests");

    if (strcmp(cmd, "tap") == 0) {
        for (int i = 2; i < argc; i++) {
            int code = keycode(argv[i]);
            key(code, 1);
            pause_for(0.03);
            key(code, 0);
            pause_for(0.03);
        }
    } else if (strcmp(cmd, "drag") == 0) {
        drag(atof(argv[2]), atof(argv[3]), atof(argv[4]), atof(argv[5]));
    } else if (strcmp(cmd, "hold") == 0) {
        int code = keycode(argv[2]);
        char *end;
        double secs = strtod(argv[3], &end);
        if (*end || secs < 0)
            return usage();
        /* Killed while holding: the key is let go all the same. */
        struct sigaction sa = {0};
        sa.sa_handler = on_signal;
        sigaction(SIGTERM, &sa, NULL);
        sigaction(SIGINT, &sa, NULL);
        key(code, 1);
        struct timespec ts = {(time_t)secs, (long)((secs - (time_t)secs) * 1e9)};
        while (!stop && nanosleep(&ts, &ts) != 0) {
        }
        key(code, 0);
    } else {
        return usage();
    }
    org_kde_kwin_fake_input_destroy(fake);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
