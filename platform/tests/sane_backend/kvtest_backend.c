/* A SANE backend for the scanner tests: one device, "kvtest:page", that answers with the scan
 * parameters and the amount of data a test sets, so that a scan can meet what a faulty backend
 * reports. SANE's dll backend loads it as "libsane-kvtest.so.1" from LD_LIBRARY_PATH when
 * "kvtest" is listed in dll.conf.
 *   KV_TEST_SANE_PAGE = "<format> <bytes per line> <pixels per line> <lines> <depth> <data bytes>"
 * format 0 grey, 1 RGB; data bytes -1: bytes per line times lines. Byte k of the data is
 * (row * 7 + column) & 0xFF, row and column counted in bytes per line. */
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SANE_Device device = {"page", "KOLVANTO", "test page", "flatbed scanner"};
static const SANE_Device* devices[] = {&device, NULL};
static SANE_Option_Descriptor countOption = {SANE_NAME_NUM_OPTIONS, SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS,
                                             SANE_TYPE_INT, SANE_UNIT_NONE, sizeof(SANE_Word), SANE_CAP_SOFT_DETECT,
                                             SANE_CONSTRAINT_NONE, {NULL}};

struct Page {
    SANE_Parameters parameters;
    long long dataBytes;
};
static struct Page page;
static long long delivered;
static int handle;

static int ReadPage(struct Page* p) {
    const char* text = getenv("KV_TEST_SANE_PAGE");
    int format = 0;
    memset(p, 0, sizeof *p);
    if (!text || sscanf(text, "%d %d %d %d %d %lld", &format, &p->parameters.bytes_per_line,
                        &p->parameters.pixels_per_line, &p->parameters.lines, &p->parameters.depth,
                        &p->dataBytes) != 6)
        return 0;
    p->parameters.format = format == 1 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    p->parameters.last_frame = SANE_TRUE;
    if (p->dataBytes < 0) p->dataBytes = (long long)p->parameters.bytes_per_line * p->parameters.lines;
    return 1;
}

SANE_Status sane_kvtest_init(SANE_Int* version, SANE_Auth_Callback authorize) {
    (void)authorize;
    if (version) *version = SANE_VERSION_CODE(1, 0, 0);
    return SANE_STATUS_GOOD;
}

void sane_kvtest_exit(void) {}

SANE_Status sane_kvtest_get_devices(const SANE_Device*** list, SANE_Bool localOnly) {
    (void)localOnly;
    *list = devices;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_kvtest_open(SANE_String_Const name, SANE_Handle* h) {
    if (name && name[0] && strcmp(name, device.name) != 0) return SANE_STATUS_INVAL;
    *h = &handle;
    return SANE_STATUS_GOOD;
}

void sane_kvtest_close(SANE_Handle h) { (void)h; }

const SANE_Option_Descriptor* sane_kvtest_get_option_descriptor(SANE_Handle h, SANE_Int n) {
    (void)h;
    return n == 0 ? &countOption : NULL;
}

SANE_Status sane_kvtest_control_option(SANE_Handle h, SANE_Int n, SANE_Action action, void* value, SANE_Int* info) {
    (void)h;
    if (info) *info = 0;
    if (n != 0 || action != SANE_ACTION_GET_VALUE) return SANE_STATUS_INVAL;
    *(SANE_Word*)value = 1;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_kvtest_get_parameters(SANE_Handle h, SANE_Parameters* p) {
    (void)h;
    if (!ReadPage(&page)) return SANE_STATUS_INVAL;
    *p = page.parameters;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_kvtest_start(SANE_Handle h) {
    (void)h;
    if (!ReadPage(&page)) return SANE_STATUS_INVAL;
    delivered = 0;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_kvtest_read(SANE_Handle h, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
    (void)h;
    *length = 0;
    if (delivered >= page.dataBytes) return SANE_STATUS_EOF;
    long long n = page.dataBytes - delivered;
    if (n > maxLength) n = maxLength;
    const long long perLine = page.parameters.bytes_per_line > 0 ? page.parameters.bytes_per_line : 1;
    for (long long i = 0; i < n; ++i) {
        const long long k = delivered + i;
        data[i] = (SANE_Byte)(((k / perLine) * 7 + k % perLine) & 0xFF);
    }
    delivered += n;
    *length = (SANE_Int)n;
    return SANE_STATUS_GOOD;
}

void sane_kvtest_cancel(SANE_Handle h) {
    (void)h;
    delivered = page.dataBytes;
}

SANE_Status sane_kvtest_set_io_mode(SANE_Handle h, SANE_Bool nonBlocking) {
    (void)h;
    return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

SANE_Status sane_kvtest_get_select_fd(SANE_Handle h, SANE_Int* fd) {
    (void)h;
    (void)fd;
    return SANE_STATUS_UNSUPPORTED;
}
