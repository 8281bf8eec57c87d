/* Start-up time to the first mapped window, and peak resident memory, of one
 * or more programs, measured in turns on the same X display.
 *
 *   velkor-mapwait [-n RUNS] [-w WARMUP] [-H HOLD_MS] [-t TIMEOUT_MS] -- PROGRAM [ARGS] [-- PROGRAM
 * [ARGS]]...
 *
 * Listens for MapNotify on the root window, starts the program, and takes the
 * time from just before fork() to the first top-level window being mapped
 * (the X server's own notice, not a poll). The program then runs HOLD_MS
 * longer, to draw and settle, is ended with SIGTERM, and its peak resident
 * memory is read from wait4(). Programs take turns run by run, so a drift of
 * the machine hits all alike. Prints one line per program with medians.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

struct program
{
    char** argv;
    double* map_ms;
    double* maxrss_kb;
    int done;
};

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int compare(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double median(double* values, int count)
{
    qsort(values, count, sizeof *values, compare);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

/* Drops every event queued so far, after a round trip so that none is still
 * on its way from an earlier run. */
static void drain(xcb_connection_t* c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    xcb_generic_event_t* event;
    while ((event = xcb_poll_for_event(c)))
        free(event);
}

/* Waits until a top-level window is mapped (1), the child ends first (-1) or
 * the time is up (0). */
static int wait_for_map(xcb_connection_t* c, pid_t child, double deadline, int* status,
                        struct rusage* usage)
{
    struct pollfd fd = {xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        xcb_generic_event_t* event;
        while ((event = xcb_poll_for_event(c))) {
            int mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                         !((xcb_map_notify_event_t*)event)->override_redirect;
            free(event);
            if (mapped)
                return 1;
        }
        if (xcb_connection_has_error(c)) {
            fprintf(stderr, "velkor-mapwait: lost the X connection\n");
            exit(2);
        }
        if (wait4(child, status, WNOHANG, usage) == child)
            return -1;
        double left = deadline - now_ms();
        if (left <= 0)
            return 0;
        poll(&fd, 1, left < 20 ? (int)left + 1 : 20);
    }
}

/* One run: returns 0 and fills the figures, or -1 when no window came. */
static int run_once(xcb_connection_t* c, char** argv, int hold_ms, int timeout_ms, double* map_ms,
                    double* maxrss_kb)
{
    drain(c);
    double start = now_ms();
    pid_t child = fork();
    if (child < 0) {
        perror("velkor-mapwait: fork");
        exit(2);
    }
    if (child == 0) {
        execvp(argv[0], argv);
        fprintf(stderr, "velkor-mapwait: cannot start %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }

    int status = 0;
    struct rusage usage;
    int result = wait_for_map(c, child, start + timeout_ms, &status, &usage);
    *map_ms = now_ms() - start;
    if (result < 0) {
        fprintf(stderr, "velkor-mapwait: %s ended before showing a window (status %d)\n", argv[0],
                status);
        return -1;
    }
    if (result > 0) {
        /* Let it draw and settle, so the peak includes the shown picture. */
        double until = now_ms() + hold_ms;
        while (now_ms() < until) {
            if (wait4(child, &status, WNOHANG, &usage) == child) {
                fprintf(stderr, "velkor-mapwait: %s ended while shown\n", argv[0]);
                return -1;
            }
            drain(c);
            usleep(10000);
        }
    } else {
        fprintf(stderr, "velkor-mapwait: %s showed no window in %d ms\n", argv[0], timeout_ms);
    }
    kill(child, SIGTERM);
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    *maxrss_kb = (double)usage.ru_maxrss;
    return result > 0 ? 0 : -1;
}

static void usage_exit(void)
{
    fprintf(stderr, "usage: velkor-mapwait [-n RUNS] [-w WARMUP] [-H HOLD_MS] [-t TIMEOUT_MS] "
                    "-- PROGRAM [ARGS] [-- PROGRAM [ARGS]]...\n");
    exit(2);
}

int main(int argc, char** argv)
{
    int runs = 15, warmup = 2, hold_ms = 500, timeout_ms = 10000;
    int option;
    while ((option = getopt(argc, argv, "+n:w:H:t:")) != -1) {
        switch (option) {
        case 'n':
            runs = atoi(optarg);
            break;
        case 'w':
            warmup = atoi(optarg);
            break;
        case 'H':
            hold_ms = atoi(optarg);
            break;
        case 't':
            timeout_ms = atoi(optarg);
            break;
        default:
            usage_exit();
        }
    }
    /* getopt has taken the first "--"; the rest are programs split by "--". */
    if (optind >= argc || runs < 1 || warmup < 0)
        usage_exit();
    struct program programs[16];
    int count = 0;
    for (int i = optind; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL;
            continue;
        }
        if (i == optind || argv[i - 1] == NULL) {
            if (count == 16)
                usage_exit();
            programs[count].argv = &argv[i];
            programs[count].map_ms = calloc(runs, sizeof(double));
            programs[count].maxrss_kb = calloc(runs, sizeof(double));
            programs[count].done = 0;
            ++count;
        }
    }

    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "velkor-mapwait: cannot open the display %s\n", getenv("DISPLAY"));
        return 2;
    }
    /* The started programs must not inherit the listener's connection. */
    fcntl(xcb_get_file_descriptor(c), F_SETFD, FD_CLOEXEC);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask));
    if (error) {
        fprintf(stderr, "velkor-mapwait: cannot listen on the root window\n");
        return 2;
    }

    int failed = 0;
    for (int run = -warmup; run < runs && !failed; ++run) {
        for (int p = 0; p < count && !failed; ++p) {
            double map_ms, maxrss_kb;
            if (run_once(c, programs[p].argv, hold_ms, timeout_ms, &map_ms, &maxrss_kb) < 0) {
                failed = 1;
                break;
            }
            if (run >= 0) {
                programs[p].map_ms[run] = map_ms;
                programs[p].maxrss_kb[run] = maxrss_kb;
                programs[p].done = run + 1;
            }
        }
    }
    for (int p = 0; p < count; ++p) {
        int n = programs[p].done;
        if (n == 0)
            continue;
        double med = median(programs[p].map_ms, n);
        printf("%s map_ms=%.1f min_ms=%.1f max_ms=%.1f maxrss_kb=%.0f runs=%d\n",
               programs[p].argv[0], med, programs[p].map_ms[0], programs[p].map_ms[n - 1],
               median(programs[p].maxrss_kb, n), n);
    }
    xcb_disconnect(c);
    return failed ? 1 : 0;
}
