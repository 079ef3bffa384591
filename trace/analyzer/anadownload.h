// Downloads to the analyzer hardware: the adapter image of the analyzer
// units, loaded from an Intel HEX file by SYStem.ALOAD.
#pragma once

#include <cstddef>
#include <cstdint>

// SYStem.ALOAD: the analyzer's image loader.
void ANA_LoadImage(const std::uint8_t* data, std::size_t length);
// Sends the adapter image to every unit in blocks of 4096 bytes (message 12:
// P0 the offset, P2 the block length, the data from byte 144), each unit's
// download ended by an empty block at the end offset.  Only with an
// analyzer and more than one byte; a block that is not accepted warns
// "#met_hwerr" and the download goes on.
void ANA_DownloadAdapter(const std::uint8_t* data, std::size_t length);
