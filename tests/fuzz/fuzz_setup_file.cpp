// Setup records as a damaged or hostile file may hold them: decoding gives back every byte, and
// what the program derives from a record (the route it compares, the type it steps to, the
// identity text of the same bytes read as registers) stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/link_config.h"
#include "link/open_link.h"
#include "link/setup_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < SETUP_RECORD_SIZE)
        return 0;
    SetupRecord record = DecodeSetup(data);
    uint8_t again[SETUP_RECORD_SIZE];
    EncodeSetup(record, again);
    if (std::memcmp(again, data, SETUP_RECORD_SIZE) != 0)
        std::abort();

    SetupRecord other = DecodeSetup(data + (size - SETUP_RECORD_SIZE));
    LinkRouteDiffers(record, other);
    AdjustRouteForLinkType(record);
    StepLinkType(record.LinkType, +1);
    StepLinkType(record.LinkType, -1);

    uint16_t regs[IDENT_REGISTER_COUNT];
    for (int i = 0; i < IDENT_REGISTER_COUNT; i++)
        regs[i] = uint16_t(data[2 * i] | data[2 * i + 1] << 8);
    char ident[MODULE_IDENT_SIZE];
    ExtractModuleIdent(regs, ident);
    IdentNamesModule(ident, "VARN");
    FinishModuleIdent(ident, regs[0]);
    if (std::strlen(ident) >= MODULE_IDENT_SIZE)
        std::abort();
    return 0;
}
