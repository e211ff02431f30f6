#!/usr/bin/python3
"""Peers and screen reading for the end-to-end tests of the viewer, the terminal and the revisions.

tools_peer.py tcp PORT [odd-eeprom]   a Modbus TCP slave from Debian's pymodbus
tools_peer.py rtu DEVICE [odd-eeprom] the same as a Modbus RTU slave (9600 8N1)
tools_peer.py highlighted COL         reads `tmux capture-pane -e -p` and prints the rows whose
                                      cell at column COL is bright yellow (the program's
                                      highlight)

The slave holds all 65536 holding registers, register n (1-based) holding n - 1, and input
registers, register n holding 0x8000 + n - 1; registers 8176 to 8188 hold a module identity
("VARN PYMODBUS"). With odd-eeprom, register 8174 always reads 1. Prints "ready" once it serves.
"""
import asyncio
import sys

SIZE = 65536
IDENT_FIRST = 8176


def identity_words():
    text = b"VARN PYMODBUS".ljust(20)
    words = [0] + [text[i] * 256 + text[i + 1] for i in range(0, 20, 2)] + [0, 0x9990]
    return words


async def serve(mode, where, odd_eeprom):
    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                    ModbusSlaveContext)
    from pymodbus.framer.rtu_framer import ModbusRtuFramer
    from pymodbus.server import StartAsyncSerialServer, StartAsyncTcpServer

    class Holding(ModbusSequentialDataBlock):
        def getValues(self, address, count=1):
            values = super().getValues(address, count)
            if odd_eeprom:
                values = [1 if address + i == 8173 else v for i, v in enumerate(values)]
            return values

    holding = list(range(SIZE))
    for i, w in enumerate(identity_words()):
        holding[IDENT_FIRST - 1 + i] = w
    slave = ModbusSlaveContext(hr=Holding(0, holding),
                               ir=ModbusSequentialDataBlock(0, [0x8000 + a for a in range(SIZE)]),
                               zero_mode=True)
    context = ModbusServerContext(slaves=slave, single=True)
    if mode == "tcp":
        server = await StartAsyncTcpServer(context=context, address=("127.0.0.1", int(where)),
                                           defer_start=True)
        print("ready", flush=True)
        await server.serve_forever()
    else:
        server = await StartAsyncSerialServer(context=context, framer=ModbusRtuFramer,
                                              port=where, baudrate=9600, parity="N",
                                              timeout=0.005, defer_start=True)
        await server.start()
        print("ready", flush=True)
        await server.serve_forever()


def highlighted_rows(text, col):
    """Rows (1-based) whose cell at col (1-based) has the bright yellow foreground."""
    import re
    fg = None
    rows = []
    for number, line in enumerate(text.split("\n"), start=1):
        cell = 0
        for token in re.findall(r"\x1b\[[0-9;]*m|.", line):
            if token.startswith("\x1b["):
                codes = [int(c) if c else 0 for c in token[2:-1].split(";")]
                for code in codes:
                    if code == 0 or code == 39:
                        fg = None
                    elif 30 <= code <= 37 or 90 <= code <= 97:
                        fg = code
                continue
            cell += 1
            if cell == col and fg == 93:
                rows.append(number)
    return rows


def main():
    mode = sys.argv[1]
    if mode == "highlighted":
        print(" ".join(str(r) for r in highlighted_rows(sys.stdin.read(), int(sys.argv[2]))))
        return
    asyncio.run(serve(mode, sys.argv[2], "odd-eeprom" in sys.argv[3:]))


main()
