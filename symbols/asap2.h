// ASAP2 (A2L) description files: the reader of the subset this system uses
// (project, module, CHARACTERISTIC, MEASUREMENT and AXIS_PTS identifiers
// with their AXIS_DESCR parts, COMPU_METHOD, COMPU_TAB, RECORD_LAYOUT and
// the version), and what the symbol database makes of it: a scaling record
// for the linear conversion of every identifier and, when the file is loaded
// as a program, a global variable whose type follows the record layout.
//
// The file is outside input: every object that breaks a limit is dropped
// with its warning; nothing is trusted to fit.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/host/softfloat.h"

struct BufferedFile;

// Lines and tokens are read into buffers of this size.
inline constexpr std::size_t kAsap2BufferSize = 50000;
// Blocks nest at most this deep; a deeper "/begin" is a tag hierarchy error.
inline constexpr std::size_t kAsap2DepthMax = 256;
// The ECU address of an identifier that has none.
inline constexpr std::uint32_t kAsap2NoAddress = 0xFFFFFFFFu;

// physical = factor * raw + offset
struct Asap2Relation {
  SoftFloat factor{};
  SoftFloat offset{};
  bool valid = false;
};

struct Asap2DataType {
  std::string name;
  std::uint32_t size = 0;
};

struct Asap2CompuTab {
  std::string name;
  std::string conversionType;
  std::vector<SoftFloat> values;  // x0, y0, x1, y1 ...
  Asap2Relation relation;
};

struct Asap2CompuMethod {
  std::string name;
  std::string conversionType;
  std::string format;
  std::string display;  // format, a blank and the unit
  std::string tabRef;
  std::array<SoftFloat, 6> coeffs{};  // a..f, 1.0 until read
  const Asap2CompuTab* tab = nullptr;
  Asap2Relation relation;  // its own (RAT_FUNC)
};

enum class Asap2LayoutKeyword { FncValues, AxisPtsX, AxisPtsY, AxisPtsZ, NoAxisPtsX, NoAxisPtsY, NoAxisPtsZ, Reserved };

struct Asap2LayoutEntry {
  Asap2LayoutKeyword keyword = Asap2LayoutKeyword::Reserved;
  std::uint32_t position = 0;
  const Asap2DataType* type = nullptr;
};

struct Asap2RecordLayout {
  std::string name;
  std::map<std::uint32_t, Asap2LayoutEntry> entries;  // by position
};

struct Asap2AxisDescr {
  std::string attribute;
  std::string conversion;
  std::uint32_t maxAxisPoints = 0;
  SoftFloat lowerLimit{}, upperLimit{};
  bool readOnly = false;
  const Asap2CompuMethod* method = nullptr;
};

enum class Asap2Kind { Characteristic = 0, Measurement = 1, AxisPts = 2 };

struct Asap2Identifier {
  Asap2Kind kind = Asap2Kind::Characteristic;
  std::string name;
  std::string conversion;
  std::string typeText;                 // CHARACTERISTIC
  const Asap2DataType* dataType = nullptr;  // MEASUREMENT
  std::string deposit;                  // record-layout name
  std::uint32_t address = kAsap2NoAddress;
  SoftFloat resolution{}, accuracy{}, upperLimit{}, lowerLimit{}, maxDiff{};
  std::uint32_t arraySize = 1;
  bool readOnly = false;
  std::uint32_t maxAxisPoints = 0;  // AXIS_PTS
  std::vector<Asap2AxisDescr> axes;  // CHARACTERISTIC
  const Asap2CompuMethod* method = nullptr;
  const Asap2RecordLayout* layout = nullptr;
};

struct Asap2Model {
  Asap2Model();
  std::map<std::string, Asap2Identifier> identifiers;
  std::map<std::string, Asap2CompuMethod> methods;
  std::map<std::string, Asap2CompuTab> tabs;
  std::map<std::string, Asap2DataType> dataTypes;
  std::map<std::string, Asap2RecordLayout> layouts;
  std::string moduleName, projectName, versionMajor, versionMinor;
};

struct Asap2ParseResult {
  bool aborted = false;  // a syntax error or a user break
  int warnings = 0;
  bool damaged = false;  // a syntax error: the file is cut short or garbled
};

// Reads the open file into the model.  Warnings and the first syntax error
// go to the message line.
Asap2ParseResult ASAP2_Parse(Asap2Model& model, BufferedFile* file);
// Whether the open file, read from where it stands, has the structure of a
// description: a "/begin PROJECT" block at its top level (other top-level
// blocks are read over).  Shows nothing, not even a syntax error; leaves the
// file anywhere.
bool ASAP2_HasProject(BufferedFile* file);

// The linear relation of a RAT_FUNC method's coefficients and of a
// two-pair TAB_INTP table.
Asap2Relation ASAP2_RatFuncRelation(const std::array<SoftFloat, 6>& coeffs);
Asap2Relation ASAP2_TabIntpRelation(const std::vector<SoftFloat>& values);

// ---- Symbols and scalings ----------------------------------------------------------------
// Links methods to tables, identifiers to methods and layouts, axes to
// methods.
void ASAP2_Link(Asap2Model& model);
// The scaling records of every identifier; the number of identifiers
// rejected.
int ASAP2_MakeScalings(const Asap2Model& model);
// The global variables of every identifier in the module; the number
// rejected.
int ASAP2_MakeVariables(const Asap2Model& model);