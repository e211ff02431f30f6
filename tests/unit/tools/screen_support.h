// Screen tests of the tools: the fake console and a fake module on a Modbus TCP link that
// stands as the program's CurrentLink, and snapshots of the screen taken while a command
// waits for keys.
#pragma once
#include <string>
#include <vector>

#include "fake_module.h"
#include "proto/register_access.h"
#include "shell/shell.h"
#include "ui/fake_console.h"

// Typed while a command waits for keys, SNAPSHOT_KEY records the screen instead of reaching
// the command.
constexpr char SNAPSHOT_KEY = '~';

class ToolScreenTest : public FakeConsoleTest {
protected:
    void SetUp() override
    {
        FakeConsoleTest::SetUp();
        Snapshots().clear();
        AddHotKey(SNAPSHOT_KEY, TakeSnapshot);
        CurrentLink = OpenModbusTcpLink("127.0.0.1", module.port, 1);
        ASSERT_NE(CurrentLink, nullptr);
    }
    void TearDown() override
    {
        if (CurrentLink)
            CloseLink(CurrentLink);
        CurrentLink = nullptr;
        FakeConsoleTest::TearDown();
    }

    // The screen rows (1-based) as they stood at each snapshot.
    static std::vector<std::vector<std::string>> &Snapshots()
    {
        static std::vector<std::vector<std::string>> shots;
        return shots;
    }
    static std::string Shot(size_t n, int row, int col = 1, int width = VISIBLE_COLS)
    {
        return Snapshots().at(n).at(size_t(row)).substr(size_t(col - 1), size_t(width));
    }

    FakeModule module;

private:
    static int TakeSnapshot(int, int)
    {
        std::vector<std::string> rows(SCREEN_ROWS + 1);
        for (int r = 1; r <= SCREEN_ROWS; r++)
            rows[size_t(r)] = Row(r);
        Snapshots().push_back(rows);
        return 0;
    }
};

// Terminal input for keys.
constexpr const char *TERM_F10 = "\x1b[21~";
