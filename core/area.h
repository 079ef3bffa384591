// Message areas: line logs shown by AREA windows.  Area 0 is the message
// log that receives every line shown on the message line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void AREA_PutLine(int area, const std::uint32_t* cells, std::size_t count);

// Lines kept by an area, oldest first (the characters of their cells).
std::size_t AREA_LineCount(int area);
std::string AREA_LineText(int area, std::size_t index);
