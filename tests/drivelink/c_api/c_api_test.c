/* A C program against the library's public header: lists the channels, opens the simulator's
 * virtual channel, scans, reads and writes typed objects and texts, and turns an abort code into
 * its text. Usage: c_api_test CHANNEL [leave-open] (CHANNEL: a part of the channel's listed
 * name). With leave-open it opens connections of both adapter kinds and ends without closing
 * them: the library closes them when it goes. */
#include <stdio.h>
#include <string.h>

#include "NvkMotionSdk.h"

static int failures = 0;

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

int main(int argc, char** argv)
{
    const char* wanted = argc > 1 ? argv[1] : "capi";
    char name[128];
    char chosen[128] = "";
    int count = nvkc_GetNumberOfCanChannels(1);
    int i;
    for (i = 0; i < count; ++i)
        if (nvkc_GetCanChannelName(1, i, name) == 0 && strstr(name, wanted))
            strcpy(chosen, name);
    if (!chosen[0]) {
        fprintf(stderr, "channel %s not listed\n", wanted);
        return 1;
    }

    if (argc > 2 && strcmp(argv[2], "leave-open") == 0) {
        CHECK(nvkc_OpenCommCan(1, chosen, 1, 0, 0, 0, 2, 2) == 0);
        CHECK(nvkc_OpenCommCan(2, "PCAN_USBBUS1", 1, 0, 0, 0, 2, 2) == 1);
        return failures ? 1 : 0;
    }

    CHECK(nvkc_OpenCommCan(1, chosen, 9, 0, 0, 0, 1, 10) == NVK_ERR_CAN_BIT_RATE);
    int h = nvkc_OpenCommCan(1, chosen, 1, 0, 0, 0, 1, 10);
    CHECK(h == 0);
    int drives = -1;
    CHECK(nvkc_GetNumberOfAxes(h, &drives) == NVK_OK);
    CHECK(drives == 2);
    int node = 0;
    uint32_t abortCode = 0;
    CHECK(nvks_GetId(h, 1, &node, &abortCode) == NVK_OK && node == 5);

    /* Typed writes and reads: the signed and unsigned forms move the same bits. */
    CHECK(nvks_WriteInt16Object(h, 0, 0x2000, 0, -5, &abortCode, 0) == NVK_OK);
    int16_t s16 = 0;
    uint16_t u16 = 0;
    CHECK(nvks_ReadInt16Object(h, 0, 0x2000, 0, &s16, &abortCode, 0) == NVK_OK && s16 == -5);
    CHECK(nvks_ReadUint16Object(h, 0, 0x2000, 0, &u16, &abortCode, 0) == NVK_OK && u16 == 0xFFFB);
    uint32_t product = 0;
    CHECK(nvks_ReadUint32Object(h, 1, 0x1018, 2, &product, &abortCode, 0) == NVK_OK
          && product == 0x20000005u);
    uint8_t reg = 0xEE;
    CHECK(nvks_ReadUint8Object(h, 0, 0x1001, 0, &reg, &abortCode, 0) == NVK_OK && reg == 0);

    /* Texts: the length on entry is the buffer's capacity. */
    char text[64];
    uint16_t length = sizeof text;
    CHECK(nvks_ReadStringObject(h, 0, 0x1008, 0, text, &length, &abortCode, 0) == NVK_OK);
    CHECK(length == strlen("C API drive") && memcmp(text, "C API drive", length) == 0);

    /* An abort comes back with its code and its text. */
    abortCode = 0;
    uint32_t value = 0;
    CHECK(nvks_ReadUint32Object(h, 0, 0x2FFF, 0, &value, &abortCode, 0) == NVK_ERR_SDO_ABORT);
    CHECK(abortCode == 0x06020000u);
    CHECK(strcmp(nvkc_GetAbortCodeMessage(abortCode), "Object not existing.") == 0);
    CHECK(strcmp(nvkc_GetAbortCodeMessage(0x05040000u), "SDO timeout.") == 0);

    CHECK(nvkc_CloseComm(h) == NVK_OK);
    abortCode = 0;
    CHECK(nvks_ReadUint32Object(h, 0, 0x1018, 2, &product, &abortCode, 0) == NVK_ERR_NO_CONNECTION);
    CHECK(nvkm_DisableMotionAll(h, NULL) == NVK_OK);

    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    else
        printf("C API checks passed\n");
    return failures ? 1 : 0;
}
