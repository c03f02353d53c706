// What the USB DFU engines make of what a device sends: the judge of a DFU
// status request and the handling of uploads. Pure functions of the bytes
// received and the count the driver reported; the bytes come from the
// target, so nothing here reads past them, whatever the count says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "frame/status.h"

namespace kv::usb {

// The code of one status request that returned `received` with `record`
// filled: 53 CANNOT_READ_USB unless it brought a complete record; by bStatus
// (byte 0) errWRITE 19 DEVICE_PROTECTED_1, errFILE 20 DEVICE_PROTECTED_2,
// errCHECK_ERASED 28 BLANK_CHECK_FAIL; PASS for any other bStatus.
STATUS judgeStatus(std::int32_t received, std::span<const std::uint8_t> record);

// A request worth asking again: it brought no complete record.
inline bool askAgain(STATUS judged) { return judged == CANNOT_READ_USB; }

// The result text of a failed blank check: hex1(page) and the two uploaded
// address bytes, high byte first; nullopt unless both came.
std::optional<std::string> blankFailureAddress(std::uint32_t page, std::span<const std::uint8_t> uploaded,
                                               std::int32_t received);

// The bytes of an upload that asked for `count`: nullopt when fewer came (-1
// included) or the buffer cannot hold them, so that a short upload is never
// taken for data.
std::optional<std::span<const std::uint8_t>> uploadedBlock(std::span<const std::uint8_t> buffer, std::int32_t received,
                                                           std::uint32_t count);

// The index of the first of `received` that differs from `expected`, from
// index `from` on; nullopt when all agree. Compared up to the shorter of the
// two.
std::optional<std::size_t> firstMismatch(std::span<const std::uint8_t> received, std::span<const std::int32_t> expected,
                                         std::size_t from = 0);

}  // namespace kv::usb
