// Feeds arbitrary line input to one framing's receive handler (FUZZ_FRAMING), as the reader
// thread would, with the transmitter running against no device. The first two bytes choose
// whether a reply is awaited, the check kind and where the line pauses.
#include <cstddef>
#include <cstdint>

#include "link/link_handle.h"
#include "link/serial_link.h"
#include "proto/framing.h"
#include "proto/gateway.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    LinkHandle *link = new LinkHandle;
    link->framing = FUZZ_FRAMING;
    link->rxHandler = FramingRx;
    link->txProducer = FramingTx;
    link->idle = DefaultIdle;
    bool packet = FUZZ_FRAMING != FR_SYMAX;
    link->readSize = link->chunkSize = packet ? PACKET_CHUNK : SYMAX_CHUNK;
    link->awaitingReply = data[0] & 1;
    if (data[0] & 2)
        link->txFlags |= TXF_CRC;
    link->expectedTransaction = data[0] >> 2;
    unsigned pauseEvery = data[1] + 1u;
    for (int i = 0; i < 3; ++i)
        ReturnBuffer(link, new MsgBuf{});

    for (size_t i = 2; i < size; ++i) {
        link->rxHandler(link, data[i]);
        if ((i - 2) % pauseEvery == pauseEvery - 1)
            FramingLinePause(link);
    }
    FramingLinePause(link);

    // What was delivered must be a whole message within its buffer.
    while (MsgBuf *m = QueueGet(link, link->replyQueue)) {
        if (m->length > MSG_DATA_USED)
            __builtin_trap();
        if (FUZZ_FRAMING == FR_GATEWAY) {
            uint16_t values[128];
            ParseGatewayNumbers(m, 128, values);
        }
        delete m;
    }
    FlushLinkQueues(link);
    delete link->rxBuf;
    delete link->txMsg;
    delete link;
    ResetFreePool();
    return 0;
}
