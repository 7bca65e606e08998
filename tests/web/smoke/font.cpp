// FreeType under Node.js: renders one glyph from a font embedded in the program's file system.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

int main() {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    std::puts("FT_Init_FreeType failed");
    return 1;
  }
  if (FT_New_Face(library, "/DejaVuSans.ttf", 0, &face) != 0) {
    std::puts("FT_New_Face failed for /DejaVuSans.ttf");
    return 1;
  }
  FT_Set_Pixel_Sizes(face, 0, 32);
  if (FT_Load_Char(face, 'A', FT_LOAD_RENDER) != 0) {
    std::puts("FT_Load_Char failed");
    return 1;
  }
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  std::printf("A %ux%u advance %ld\n", bitmap.width, bitmap.rows, face->glyph->advance.x >> 6);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return 0;
}
