/*
 * Turns PNG or JPEG data into a bitmap, and a bitmap into JPEG data. The decoder is chosen by the
 * leading bytes, and the picture's size is checked after the header and before memory for the
 * pixels is taken. Decoders fill a bitmap of their own and move it to the caller's at the end, so
 * a failure leaves the caller's as it was. Bitmap pixels are blue, green, red and a fourth byte,
 * while libjpeg is given and asked for red, green, blue, so both JPEG directions swap the order.
 */
#include "common/picture_codec.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sorvane {

namespace {

bool IsPng(std::string_view d) {
  static const char sig[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  return d.size() >= 8 && std::memcmp(d.data(), sig, 8) == 0;
}

bool IsJpeg(std::string_view d) {
  return d.size() >= 3 && static_cast<unsigned char>(d[0]) == 0xFF &&
         static_cast<unsigned char>(d[1]) == 0xD8 && static_cast<unsigned char>(d[2]) == 0xFF;
}

// The limit per side keeps the product far inside 64 bits. The pixel limit is 67,108,864, so 8192
// x 8192 just passes and 8193 x 8192 does not.
bool SizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= 65535 && height <= 65535 &&
         static_cast<int64_t>(width * height) <= kMaxDecodedPixels;
}

// Adding 127 rounds to the nearest value instead of down. Alpha 255 gives value and alpha 0 gives
// back exactly; 200 over 100 at alpha 128 is 38427 / 255, so 150.
uint8_t Blend(uint8_t value, uint8_t back, uint8_t alpha) {
  return static_cast<uint8_t>((value * alpha + back * (255 - alpha) + 127) / 255);
}

bool DecodePng(std::string_view data, uint32_t background, TBitmap& bitmap) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  TBitmap result(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
  // In the byte order of PNG_FORMAT_BGRA, so that index c means the same colour in source, back
  // and target.
  const uint8_t back[3] = {static_cast<uint8_t>(background & 0xFF),
                           static_cast<uint8_t>((background >> 8) & 0xFF),
                           static_cast<uint8_t>((background >> 16) & 0xFF)};
  for (int32_t y = 0; y < result.Height(); ++y) {
    const uint8_t* source = buffer.data() + static_cast<size_t>(y) * image.width * 4;
    uint8_t* target = result.Pixel(0, y);
    for (int32_t x = 0; x < result.Width(); ++x, source += 4, target += 4) {
      for (int c = 0; c < 3; ++c) target[c] = Blend(source[c], back[c], source[3]);
      target[3] = 255;
    }
  }
  bitmap = std::move(result);
  return true;
}

// mgr must stay the first member: libjpeg hands back a pointer to it, and JpegFail casts that to
// the whole struct to reach jump.
struct TJpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its standard one ends the process. The
// jump goes back to the setjmp of the running call instead.
void JpegFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<TJpegErrors*>(info->err)->jump, 1);
}

// Drops the warnings and trace messages that the standard handler would write to stderr.
void JpegQuiet(j_common_ptr /*info*/, int /*level*/) {}

bool DecodeJpeg(std::string_view data, TBitmap& bitmap) {
  jpeg_decompress_struct info{};
  TJpegErrors errors{};
  info.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = JpegFail;
  errors.mgr.emit_message = JpegQuiet;
  // Everything the jump may skip lives outside this frame's locals that
  // need destructors: the rows go into the result bitmap made before it.
  TBitmap result;
  std::vector<uint8_t> row;
  // Set before the decompressor is created, so an error in creation lands here too; destroying the
  // zeroed struct then does nothing.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      !SizeAllowed(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Must follow jpeg_read_header, which sets its own default for the output colours. With RGB a
  // grey picture also arrives as three bytes per pixel.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  result.SetSize(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height));
  row.resize(static_cast<size_t>(info.output_width) * 3);
  while (info.output_scanline < info.output_height) {
    const int32_t y = static_cast<int32_t>(info.output_scanline);
    JSAMPROW rows[] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    uint8_t* target = result.Pixel(0, y);
    for (size_t x = 0; x < info.output_width; ++x, target += 4) {
      target[0] = row[x * 3 + 2];
      target[1] = row[x * 3 + 1];
      target[2] = row[x * 3];
      target[3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  bitmap = std::move(result);
  return true;
}

}  // namespace

bool DecodePictureOnBackground(std::string_view data, uint32_t background, TBitmap& bitmap) {
  if (IsPng(data)) return DecodePng(data, background, bitmap);
  if (IsJpeg(data)) return DecodeJpeg(data, bitmap);
  return false;
}

bool BitmapToJpeg(const TBitmap& bitmap, int32_t quality, std::string& jpeg) {
  if (bitmap.Empty()) return false;
  jpeg_compress_struct info{};
  TJpegErrors errors{};
  info.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = JpegFail;
  errors.mgr.emit_message = JpegQuiet;
  // jpeg_mem_dest allocates this with malloc and may replace it as the data grows; it is ours to
  // free on both ways out.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row(static_cast<size_t>(bitmap.Width()) * 3);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(bitmap.Width());
  info.image_height = static_cast<JDIMENSION>(bitmap.Height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Chooses its defaults from in_color_space, so that has to be set before, and the quality after.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const uint8_t* source = bitmap.Pixel(0, static_cast<int32_t>(info.next_scanline));
    for (int32_t x = 0; x < bitmap.Width(); ++x, source += 4) {
      row[static_cast<size_t>(x) * 3] = source[2];
      row[static_cast<size_t>(x) * 3 + 1] = source[1];
      row[static_cast<size_t>(x) * 3 + 2] = source[0];
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // buffer and size are final once jpeg_finish_compress has run, so the copy can't be made
  // earlier.
  jpeg.assign(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return true;
}

}  // namespace sorvane
