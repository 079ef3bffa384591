#include "window/jpeg.h"

#ifdef KVN_HAVE_JPEG

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/host/mem.h"

// jpeglib.h wants size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

struct JpegDecoderState {
  jpeg_decompress_struct decoder;
  jpeg_error_mgr errors;
  std::jmp_buf trap;
  JSAMPARRAY row = nullptr;
  JpegReadCallback read = nullptr;
  void* user = nullptr;
  bool created = false;
};

namespace {

constexpr std::size_t kChunk = 4096;
// The largest width and height decoded: a header from target memory must not
// make the program take gigabytes (a progressive picture is held whole).
constexpr JDIMENSION kMaxDimension = 4096;

struct JpegSource {
  jpeg_source_mgr manager;
  bool startOfFile = true;
  std::uint32_t position = 0;
  JOCTET buffer[kChunk];
  JpegReadCallback read = nullptr;
  void* user = nullptr;
};

// The decompression object is the state's first member.
JpegDecoderState& StateOf(j_common_ptr info) { return *reinterpret_cast<JpegDecoderState*>(info); }
JpegSource& SourceOf(j_decompress_ptr info) { return *reinterpret_cast<JpegSource*>(info->src); }

void OutputMessage(j_common_ptr info) {
  char* message = static_cast<char*>(info->client_data);
  if (!message) return;
  char text[JMSG_LENGTH_MAX] = {};
  info->err->format_message(info, text);
  std::snprintf(message, kJpegMessageSize, "%s", text);
}

[[noreturn]] void ErrorExit(j_common_ptr info) {
  info->err->output_message(info);
  std::longjmp(StateOf(info).trap, 1);
}

void InitSource(j_decompress_ptr info) {
  JpegSource& s = SourceOf(info);
  s.startOfFile = true;
  s.position = 0;
}

boolean FillInputBuffer(j_decompress_ptr info) {
  JpegSource& s = SourceOf(info);
  const int n = s.read(s.user, s.position, s.buffer, static_cast<std::uint32_t>(kChunk));
  if (n < 0) {
    // The data could not be read: nothing reaches libjpeg, and the message
    // stays empty so that the window shows the access error.
    if (info->client_data) static_cast<char*>(info->client_data)[0] = '\0';
    std::longjmp(StateOf(reinterpret_cast<j_common_ptr>(info)).trap, 2);
  }
  if (n == 0) {
    if (s.startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    s.buffer[0] = 0xFF;
    s.buffer[1] = JPEG_EOI;
    s.manager.next_input_byte = s.buffer;
    s.manager.bytes_in_buffer = 2;
    return TRUE;
  }
  const auto count = static_cast<std::uint32_t>(n) > kChunk ? static_cast<std::uint32_t>(kChunk) : static_cast<std::uint32_t>(n);
  s.position += count;
  s.manager.next_input_byte = s.buffer;
  s.manager.bytes_in_buffer = count;
  s.startOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long n) {
  if (n <= 0) return;
  jpeg_source_mgr& m = *info->src;
  while (n > static_cast<long>(m.bytes_in_buffer)) {
    n -= static_cast<long>(m.bytes_in_buffer);
    m.fill_input_buffer(info);
  }
  m.next_input_byte += n;
  m.bytes_in_buffer -= static_cast<std::size_t>(n);
}

void TermSource(j_decompress_ptr) {}

void InstallSource(JpegDecoderState& state) {
  j_decompress_ptr info = &state.decoder;
  if (!info->src) {
    info->src = static_cast<jpeg_source_mgr*>(
        info->mem->alloc_small(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegSource)));
    new (info->src) JpegSource{};
  }
  JpegSource& s = SourceOf(info);
  s.manager.init_source = &InitSource;
  s.manager.fill_input_buffer = &FillInputBuffer;
  s.manager.skip_input_data = &SkipInputData;
  s.manager.resync_to_restart = &jpeg_resync_to_restart;
  s.manager.term_source = &TermSource;
  s.manager.bytes_in_buffer = 0;
  s.manager.next_input_byte = nullptr;
  s.read = state.read;
  s.user = state.user;
}

void ClearMessage(JpegDecoderState& state) {
  if (char* message = static_cast<char*>(state.decoder.client_data)) message[0] = '\0';
}

}  // namespace

std::size_t JPEG_StateSize() { return sizeof(JpegDecoderState); }
std::size_t JPEG_StateAlignment() { return alignof(JpegDecoderState); }

int JPEG_Create(JpegDecoderState* state, JpegReadCallback read, void* user, char* message) {
  new (state) JpegDecoderState{};
  state->decoder.err = jpeg_std_error(&state->errors);
  state->errors.error_exit = &ErrorExit;
  state->errors.output_message = &OutputMessage;
  if (message) message[0] = '\0';
  if (setjmp(state->trap)) return -1;
  jpeg_CreateDecompress(&state->decoder, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  // The message buffer rides on the object (jpeg_CreateDecompress clears it).
  state->decoder.client_data = message;
  state->read = read;
  state->user = user;
  state->created = true;
  return 1;
}

int JPEG_Start(JpegDecoderState* state, JpegPicture* picture) {
  if (!state->created) return -1;
  ClearMessage(*state);
  if (setjmp(state->trap)) return -1;
  jpeg_abort_decompress(&state->decoder);
  state->row = nullptr;
  InstallSource(*state);
  jpeg_read_header(&state->decoder, TRUE);
  if (state->decoder.image_width > kMaxDimension || state->decoder.image_height > kMaxDimension)
    ERREXIT1(&state->decoder, JERR_IMAGE_TOO_BIG, kMaxDimension);
  state->decoder.out_color_space = JCS_RGB;
  jpeg_start_decompress(&state->decoder);
  const JDIMENSION rowBytes = state->decoder.output_width * static_cast<JDIMENSION>(state->decoder.output_components);
  state->row = state->decoder.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&state->decoder), JPOOL_IMAGE,
                                                rowBytes, 1);
  picture->rowBytes = rowBytes;
  picture->width = state->decoder.output_width;
  picture->height = state->decoder.output_height;
  return 1;
}

int JPEG_ReadRow(JpegDecoderState* state, const std::uint8_t** row) {
  if (!state->created || !state->row) return -1;
  if (setjmp(state->trap)) {
    state->row = nullptr;
    return -1;
  }
  jpeg_decompress_struct& d = state->decoder;
  if (d.output_scanline >= d.output_height) {
    jpeg_finish_decompress(&d);
    state->row = nullptr;
    return 1;
  }
  while (jpeg_read_scanlines(&d, state->row, 1) != 1) {
    // A source that never suspends always gives a row; guard anyway.
    if (d.output_scanline >= d.output_height) break;
  }
  *row = state->row[0];
  return 0;
}

int JPEG_Destroy(JpegDecoderState* state) {
  if (!state->created) return 1;
  if (setjmp(state->trap)) return -1;
  jpeg_destroy_decompress(&state->decoder);
  state->created = false;
  state->row = nullptr;
  return 1;
}

// ---- The memory interface libjpeg expects from its host ----
// Objects come from the program's allocator; there is no backing store.
extern "C" {
struct backing_store_struct;

void* jpeg_get_small(j_common_ptr, std::size_t size) { return MEM_Alloc(size); }
void jpeg_free_small(j_common_ptr, void* object, std::size_t) { MEM_Free(object); }
void* jpeg_get_large(j_common_ptr, std::size_t size) { return MEM_Alloc(size); }
void jpeg_free_large(j_common_ptr, void* object, std::size_t) { MEM_Free(object); }
std::size_t jpeg_mem_available(j_common_ptr, std::size_t, std::size_t maximum, std::size_t) { return maximum; }
void jpeg_open_backing_store(j_common_ptr info, backing_store_struct*, long) { ERREXIT(info, JERR_NO_BACKING_STORE); }
long jpeg_mem_init(j_common_ptr) { return 0; }
void jpeg_mem_term(j_common_ptr) {}
}

#else  // a build without libjpeg

#include <cstdio>
#include <new>

// Pictures cannot be decoded: every start answers -1 with the reason.
struct JpegDecoderState {
  char* message = nullptr;
};

std::size_t JPEG_StateSize() { return sizeof(JpegDecoderState); }
std::size_t JPEG_StateAlignment() { return alignof(JpegDecoderState); }

int JPEG_Create(JpegDecoderState* state, JpegReadCallback, void*, char* message) {
  new (state) JpegDecoderState{message};
  if (message) message[0] = '\0';
  return 1;
}

int JPEG_Start(JpegDecoderState* state, JpegPicture*) {
  if (state->message) std::snprintf(state->message, kJpegMessageSize, "JPEG pictures are not decoded by this build");
  return -1;
}

int JPEG_ReadRow(JpegDecoderState*, const std::uint8_t**) { return -1; }

int JPEG_Destroy(JpegDecoderState*) { return 1; }

#endif
