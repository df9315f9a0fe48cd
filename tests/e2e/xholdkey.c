/* Holds keys the way another program's global hotkeys do: a passive grab of
 * each key without modifiers on the root window, for a number of seconds,
 * then exits (the server drops the grabs with the connection).
 * Usage: xholdkey <seconds> <key>...   keys: F1, a digit or a letter.
 * Prints "held" once every grab is in place; fails when one is refused. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

static xcb_keysym_t keysym_of(const char* name)
{
    if (strcmp(name, "F1") == 0)
        return 0xffbe;
    if (strlen(name) == 1 && isalnum((unsigned char)name[0]))
        return (xcb_keysym_t)tolower((unsigned char)name[0]);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: xholdkey <seconds> <key>...\n");
        return 2;
    }
    const unsigned seconds = (unsigned)strtoul(argv[1], NULL, 10);
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "xholdkey: cannot open display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
    for (int i = 2; i < argc; ++i) {
        const xcb_keysym_t sym = keysym_of(argv[i]);
        xcb_keycode_t* codes = sym ? xcb_key_symbols_get_keycode(syms, sym) : NULL;
        if (!codes || codes[0] == XCB_NO_SYMBOL) {
            fprintf(stderr, "xholdkey: no key %s\n", argv[i]);
            return 1;
        }
        xcb_generic_error_t* err = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, 0, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        free(codes);
        if (err) {
            fprintf(stderr, "xholdkey: %s is held by another client\n", argv[i]);
            return 1;
        }
    }
    xcb_key_symbols_free(syms);
    printf("held\n");
    fflush(stdout);
    sleep(seconds);
    xcb_disconnect(c);
    return 0;
}
