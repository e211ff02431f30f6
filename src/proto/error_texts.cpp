/*
 * Holds two fixed tables of reply-code texts and the lookups over them. SyMaxErrorText is indexed
 * directly by the code from 0, while ModbusExceptionText starts at code 1, so its lookup subtracts
 * one. The lookups differ on codes beyond the tables: SyMaxErrorMessage always returns text,
 * ModbusExceptionMessage returns null.
 */
#include "proto/error_texts.h"

// One entry per code 0 to 136 in code order, sized by SYMAX_ERROR_CODES: removing a line shifts
// every later code onto the wrong text and leaves the last entry null, while an extra line fails
// to compile. Several texts repeat under different codes, such as Communications Overflow at 11
// and 15 and File Not Found at 44 and 89, so a text alone does not give back its code.
const char *const SyMaxErrorText[SYMAX_ERROR_CODES] = {
    "No Error", // 0
    "Illegal Opcode", // 1
    "Illegal Intermediate Code", // 2
    "Illegal Address", // 3
    "Illegal Rack Address", // 4
    "Instruction Not Allowed", // 5
    "Item Not Found", // 6
    "Protected Register", // 7
    "Protected Memory", // 8
    "Read-only Register", // 9
    "Memory Limitation", // 10
    "Communications Overflow", // 11
    "Illegal CPU Rack Addressing", // 12
    "Communications Error", // 13
    "Not Allowed In RUN", // 14
    "Communications Overflow", // 15
    "Register Count Too Large", // 16
    "Remote Device Inactive", // 17
    "Rung Number Not Allowed", // 18
    "Illegal Read Parameter", // 19
    "Illegal Channel Number", // 20
    "Changing Forced Bit", // 21
    "Forcing Inhibited", // 22
    "Fenced Register", // 23
    "Forcing Non-forcible Register", // 24
    "CPU Error", // 25
    "Rack Addressing Overlaps User Memory", // 26
    "Memory Error", // 27
    "Illegal Baud Rate", // 28
    "Illegal Route", // 29
    "Inhibit Coil In Protected Memory", // 30
    "End Of File", // 31
    "Protected Memory", // 32
    "Data Error", // 33
    "UVPROM Memory Error", // 34
    "Write Protected", // 35
    "Replace Not Allowed", // 36
    "Past Last File", // 37
    "View Protected", // 38
    "Alarm Already Set", // 39
    "Hardware Memory Security In Effect", // 40
    "Illegal Register Write", // 41
    "Illegal File Number", // 42
    "Illegal Operation", // 43
    "File Not Found", // 44
    "Not Allowed During DLOG Tape", // 45
    "Protected File", // 46
    "Not Allowed Due To Keyswitch Position", // 47
    "Programming MCR In Subroutine Area Not Allowed", // 48
    "I/O, Register Or Channel Safeguarded", // 49
    "Rack Address Not Alterable While Forcing Active", // 50
    "Missing Module", // 51
    "Illegal File Type", // 52
    "Illegal Media Format", // 53
    "Illegal Mark Number", // 54
    "File Operation Aborted", // 55
    "COMMS Queue Buffer Forced Emptied", // 56
    "Battery Low", // 57
    "Illegal Mark Number For GOTO Or GOSUB", // 58
    "Mark St.Sub Cannot Be Inserted", // 59
    "Return Rungs Not Allowed In Ladder Area", // 60
    "Mark Number Previously Used", // 61
    "Cannot Delete Mark St.Sub", // 62
    "Cannot Delete Mark Having Return", // 63
    "Return Must Have Mark", // 64
    "Only One Return Per Mark", // 65
    "GOSUB Without Return", // 66
    "GOTO Mark Without Return", // 67
    "Cannot Delete Mark", // 68
    "Unused Mark Number", // 69
    "Not Allowed In RUN With Programmable Interrupt", // 70
    "Insufficient Data", // 71
    "Unrecognized Command", // 72
    "Illegal Parameter", // 73
    "Illegal Source Parameter", // 74
    "Illegal Destination Parameter", // 75
    "Invalid Filespec", // 76
    "Invalid Input Channel", // 77
    "Invalid Output Channel", // 78
    "Device Not Available", // 79
    "Serial Link Not Established", // 80
    "Hardware Read Fault", // 81
    "Hardware Write Fault", // 82
    "Read Error", // 83
    "Write Error", // 84
    "Directory Read Error", // 85
    "Directory Write Error", // 86
    "Directory Space Full", // 87
    "Device Space Full", // 88
    "File Not Found", // 89
    "File Access Denied", // 90
    "File Already Exists", // 91
    "File Already Open", // 92
    "File Format Error", // 93
    "File Wrong Type", // 94
    "Open Attempt To Open File", // 95
    "I/O Attempt To Open File", // 96
    "Write Attempt To Read-only File", // 97
    "Record Out Of Range", // 98
    "Too Many Open Files", // 99
    "Operation Aborted By User", // 100
    "Source Filespec Required", // 101
    "Destination Filespec Required", // 102
    "Maximum Open Count For File", // 103
    "Incompatible Source Device/File Type", // 104
    "Incompatible Destination Device/File Type", // 105
    "Device Timeout", // 106
    "Protected File", // 107
    "Illegal File Type", // 108
    "Illegal Device", // 109
    "File Type Required", // 110
    "Device Required", // 111
    "Channel Required", // 112
    "Route Required", // 113
    "Filename Required", // 114
    "Illegal Offset", // 115
    "Illegal Count", // 116
    "Source/Destination Cannot Be Same", // 117
    "Duplicate Symbol", // 118
    "File Mismatch", // 119
    "Invalid Register Address", // 120
    "Invalid File Name", // 121
    "Write Data Error", // 122
    "Insufficient Data For Write", // 123
    "Invalid Read Parameter", // 124
    "Communication Parity Error", // 125
    "Busy Data Transfer Or Weld In Progress", // 126
    "Communication Overrun Error", // 127
    "Communication Framing Error", // 128
    "Dropped Unexpected Reply", // 129
    "Job Space Full", // 130
    "Write Sequence Not Initiated", // 131
    "Memory Full", // 132
    "No Data Found", // 133
    "Cannot Stop Attached Batch Job", // 134
    "Illegal Communication To COMM Port", // 135
    "Error Noted During A Transfer", // 136
};

// Entry i is the text of exception code i + 1: index 0 is code 1, ILLEGAL FUNCTION, and index 10
// is code 11. Codes 9 and 10 have only generic texts naming the number.
const char *const ModbusExceptionText[MODBUS_EXCEPTION_CODES] = {
    "ILLEGAL FUNCTION",
    "ILLEGAL DATA ADDRESS",
    "ILLEGAL DATA VALUE",
    "SLAVE DEVICE FAILURE",
    "ACKNOWLEDGE",
    "SLAVE DEVICE BUSY",
    "NEGATIVE ACKNOWLEDGE",
    "MEMORY PARITY ERROR",
    "Modbus error 9",
    "Modbus error 10",
    "DOWNSTREAM DEVICE DIDN'T RESPOND",
    "NO FREE MASTER PATH",
};

const char *SyMaxErrorMessage(unsigned code)
{
    // Every code from 0 up indexes the table directly; 137 and above fall back to a fixed text, so
    // callers never receive null.
    if (code < SYMAX_ERROR_CODES)
        return SyMaxErrorText[code];
    return "Unknown Error Code";
}

const char *ModbusExceptionMessage(unsigned code)
{
    // Code 0 is excluded before subtracting, since 0 - 1 on an unsigned would wrap to a huge
    // index; code 12 gives index 11, the last entry.
    if (code >= 1 && code <= MODBUS_EXCEPTION_CODES)
        return ModbusExceptionText[code - 1];
    // Null, not a fallback text, marks a code outside 1 to 12, so callers must check before
    // printing.
    return nullptr;
}
