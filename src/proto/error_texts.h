// The texts of the error codes that devices send back: Sy/Max error codes and Modbus exceptions.
#pragma once

constexpr unsigned SYMAX_ERROR_CODES = 137;
constexpr unsigned MODBUS_EXCEPTION_CODES = 12;

// Indexed by the Sy/Max error code, 0 to 136.
extern const char *const SyMaxErrorText[SYMAX_ERROR_CODES];
// Indexed by the Modbus exception code minus 1 (codes 1 to 12).
extern const char *const ModbusExceptionText[MODBUS_EXCEPTION_CODES];

// The text of any Sy/Max code; codes beyond the table give "Unknown Error Code".
const char *SyMaxErrorMessage(unsigned code);
// The text of a Modbus exception code 1 to 12, else null.
const char *ModbusExceptionMessage(unsigned code);
