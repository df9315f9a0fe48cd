/* A MIDI pad on a JACK server, for the tests: connects its output port to
 * the port given and sends each message given (hex bytes, "90 24 64"), one
 * JACK event each, 50 ms apart (JACKNOTE_GAP_US sets another gap in
 * microseconds; a flood sends several events in one cycle). "N*MESSAGE"
 * sends the message N times. Never starts a server.
 *
 *   jacknote TARGET_PORT MESSAGE...
 *
 * Exits 0 once every message went out, 1 with the reason otherwise. */
#include <jack/jack.h>
#include <jack/midiport.h>

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static jack_port_t* g_out;
/* Messages waiting for the next cycles: written by main, read by process. */
#define QUEUE 4096
static unsigned char g_queue[QUEUE][64];
static size_t g_sizes[QUEUE];
static atomic_uint g_head, g_tail;

static int process(jack_nframes_t frames, void* arg)
{
    (void)arg;
    void* buffer = jack_port_get_buffer(g_out, frames);
    jack_midi_clear_buffer(buffer);
    unsigned tail = atomic_load(&g_tail);
    const unsigned head = atomic_load(&g_head);
    while (tail != head) {
        if (jack_midi_event_write(buffer, 0, g_queue[tail % QUEUE], g_sizes[tail % QUEUE]) != 0)
            break; /* the cycle's buffer is full: the rest go in the next */
        ++tail;
    }
    atomic_store(&g_tail, tail);
    return 0;
}

static int parse(const char* text, unsigned char* out, size_t* size)
{
    *size = 0;
    while (*text) {
        char* end;
        const unsigned long v = strtoul(text, &end, 16);
        if (end == text || v > 0xFF || *size >= 64)
            return 0;
        out[(*size)++] = (unsigned char)v;
        text = end;
        while (*text == ' ')
            ++text;
    }
    return *size > 0;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: jacknote TARGET_PORT MESSAGE...\n");
        return 1;
    }
    jack_status_t status;
    jack_client_t* client = jack_client_open("vl2-pad", JackNoStartServer, &status);
    if (!client) {
        fprintf(stderr, "jacknote: no JACK server (status 0x%x)\n", (unsigned)status);
        return 1;
    }
    g_out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!g_out || jack_set_process_callback(client, process, NULL) != 0 || jack_activate(client) != 0) {
        fprintf(stderr, "jacknote: cannot set up the output port\n");
        return 1;
    }
    if (jack_connect(client, jack_port_name(g_out), argv[1]) != 0) {
        fprintf(stderr, "jacknote: cannot connect to %s\n", argv[1]);
        return 1;
    }
    usleep(100000);
    const char* gapText = getenv("JACKNOTE_GAP_US");
    const long gap = gapText ? atol(gapText) : 50000;
    int code = 0;
    for (int i = 2; i < argc && code == 0; ++i) {
        size_t size;
        unsigned char bytes[64];
        const char* text = argv[i];
        long times = 1;
        const char* star = strchr(text, '*');
        if (star) {
            times = atol(text);
            text = star + 1;
        }
        if (times < 1 || !parse(text, bytes, &size)) {
            fprintf(stderr, "jacknote: not a message: %s\n", argv[i]);
            code = 1;
            break;
        }
        for (long n = 0; n < times && code == 0; ++n) {
            int waited = 0;
            while (atomic_load(&g_head) - atomic_load(&g_tail) >= QUEUE && waited++ < 2000)
                usleep(1000);
            const unsigned head = atomic_load(&g_head);
            memcpy(g_queue[head % QUEUE], bytes, size);
            g_sizes[head % QUEUE] = size;
            atomic_store(&g_head, head + 1);
            if (gap > 0)
                usleep((useconds_t)gap);
        }
    }
    int waited = 0;
    while (atomic_load(&g_tail) != atomic_load(&g_head) && waited++ < 2000)
        usleep(1000);
    if (atomic_load(&g_tail) != atomic_load(&g_head)) {
        fprintf(stderr, "jacknote: the server took no cycle in 2 s\n");
        code = 1;
    }
    usleep(100000);
    jack_client_close(client);
    return code;
}
