#include "link/open_link.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

char ModuleIdent[MODULE_IDENT_SIZE];

bool HasModuleSignature(const uint16_t regs[IDENT_REGISTER_COUNT])
{
    return regs[12] == MODULE_SIGNATURE;
}

void ExtractModuleIdent(const uint16_t regs[IDENT_REGISTER_COUNT], char ident[MODULE_IDENT_SIZE])
{
    std::memset(ident, 0, MODULE_IDENT_SIZE);
    for (int i = 0; i < MODULE_IDENT_TEXT / 2; i++) {
        ident[2 * i] = char(regs[1 + i] >> 8);
        ident[2 * i + 1] = char(regs[1 + i] & 0xFF);
    }
}

bool IdentNamesModule(const char *ident, const char *name)
{
    if (std::strncmp(ident, name, std::strlen(name)) == 0)
        return true;
    for (const char *family : {"BOXC", "BOXB", "BOXA"})
        if (std::strncmp(ident, family, 4) == 0)
            return true;
    return false;
}

void FinishModuleIdent(char ident[MODULE_IDENT_SIZE], uint16_t portWord)
{
    ident[MODULE_IDENT_TEXT] = '\0';
    size_t length = std::strlen(ident);
    while (length > 0 && std::strchr(" EO", ident[length - 1]))
        ident[--length] = '\0';
    if (portWord & 0x8000) {
        unsigned port = portWord & 0xFF;
        // One digit as the module numbers its ports; a larger number is written out rather
        // than shown as whatever character follows "9".
        std::snprintf(ident + length, MODULE_IDENT_SIZE - length, " Port %u", port);
    }
}
