#include "ui/field_edit.h"

#include <cctype>
#include <cstring>

#include "ui/screen.h"
#include "ui/window.h"

char EditBuffer[EditBufferSize];

namespace {

// One editor at a time: the state of the running call.
struct EditArea {
  Window* window;
  uint16_t col, row, attr;
  TableField* field;
};

// Cell i of the edit area; cells beyond the window's inner width have no
// place in its array and are left out.
void PutAt(const EditArea& a, unsigned i, uint8_t ch) {
  const unsigned c = a.col + i;
  if (c >= a.window->Width || a.row >= a.window->Height) return;
  WinPutCell(a.window, static_cast<uint16_t>(a.window->LeftMargin + c), static_cast<uint16_t>(a.window->TopMargin + a.row),
             static_cast<uint16_t>(a.attr | ch));
}

// "Yes" or "No" from the area's first cell, blanks up to Width.
void DrawChoice(const EditArea& a, const char* word) {
  unsigned i = 0;
  for (; word && word[i]; ++i) PutAt(a, i, static_cast<uint8_t>(word[i]));
  for (; i < a.field->Width; ++i) PutAt(a, i, ' ');
}

// The text read as an unsigned number in the field's base, digit by digit
// as %x or %u read it, wrapping like the machine word. A text that does not
// start with a digit (or is empty) converts nothing: the value keeps what it
// had, as with a scan that matched no digit.
void ConvertNumber(TableField* f) {
  const bool hex = (f->Flags & FieldHex) != 0;
  uint32_t n = 0;
  const char* p = EditBuffer;
  for (;; ++p) {
    const int ch = static_cast<uint8_t>(*p);
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (hex && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else if (hex && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    else break;
    n = n * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
  }
  if (p == EditBuffer) return;
  // An 8-bit field takes the low byte of the number read as 16 bits.
  if (TblFieldSize(f) == 1) n = static_cast<uint16_t>(n) & 0xFFu;
  TblSetValue(f, f->Value, n);
}

void Convert(TableField* f, FieldEditCallback callback) {
  switch (f->Type) {
    case FieldNumber:
      ConvertNumber(f);
      break;
    case FieldYesNo: {
      const void* from = EditBuffer[0] == 'Y' ? f->YesValue : f->NoValue;
      if (from && f->Value) std::memcpy(f->Value, from, TblFieldSize(f));
      break;
    }
    default:
      if (f->Value) std::memcpy(f->Value, EditBuffer, std::strlen(EditBuffer) + 1);
      break;
  }
  if (callback) callback(f->Value, EditBuffer);
}

void HideCursor() { ScrSetCursor(0, static_cast<uint16_t>(ScreenRows + 1)); }

}  // namespace

int FieldEdit(Window* window, uint16_t col, uint16_t row, uint16_t attr, TableField* field,
              const char* initialText, FieldEditCallback callback) {
  const EditArea a{window, col, row, attr, field};
  const bool yesNo = field->Type == FieldYesNo;

  // The buffer keeps one cell free beyond the last index for the character
  // that replaces the last one, and one for the NUL.
  constexpr unsigned maxIndex = EditBufferSize - 2;
  unsigned cursor = 0;
  EditBuffer[0] = 0;
  if (initialText) {
    std::strncpy(EditBuffer, initialText, maxIndex);
    EditBuffer[maxIndex] = 0;
    cursor = static_cast<unsigned>(std::strlen(EditBuffer));
  }
  unsigned last = field->Width > 0 ? field->Width - 1u : 0u;
  if (cursor > last) last = cursor;
  if (last > maxIndex) last = maxIndex;

  if (yesNo) {
    // The whole choice lives in the first character, kept in upper case.
    if (initialText) {
      EditBuffer[0] = static_cast<char>(std::toupper(static_cast<uint8_t>(EditBuffer[0])));
      EditBuffer[EditBuffer[0] ? 1 : 0] = 0;
      DrawChoice(a, EditBuffer[0] == 'Y' ? "Yes" : "No");
    } else {
      DrawChoice(a, nullptr);
    }
    cursor = last = 0;
  } else {
    unsigned i = 0;
    for (; EditBuffer[i]; ++i) PutAt(a, i, static_cast<uint8_t>(EditBuffer[i]));
    for (; i < field->Width; ++i) PutAt(a, i, ' ');
  }
  MouseClick.Pending = 0;

  for (;;) {
    ScrSetCursor(static_cast<uint16_t>(window->Col + window->LeftMargin + col + cursor),
                 static_cast<uint16_t>(window->Row + window->TopMargin + row));
    int key = KbdPollKey();
    if (key == KeyEsc) {
      HideCursor();
      return 0;
    }
    if (key == KeyEnter) {
      HideCursor();
      return cursor == 0 && !yesNo ? 0 : 1;
    }
    if (key == KeyClick) {
      MouseClick.Pending = 0;
    } else if (key == KeyBackspace) {
      if (cursor > 0) {
        // A full field loses its last character and the cursor stays.
        if (!(cursor == last && EditBuffer[cursor] != 0)) --cursor;
        EditBuffer[cursor] = 0;
        PutAt(a, cursor, ' ');
      }
    } else {
      if (yesNo && key == ' ') key = EditBuffer[0] == 'Y' ? 'N' : 'Y';
      uint8_t ch = static_cast<uint8_t>(key & 0xFF);
      if (TblInFieldSet(field, ch)) {
        if (yesNo) {
          ch = static_cast<uint8_t>(std::toupper(ch));
          EditBuffer[0] = static_cast<char>(ch);
          EditBuffer[1] = 0;
          DrawChoice(a, ch == 'Y' ? "Yes" : "No");
        } else {
          EditBuffer[cursor] = static_cast<char>(ch);
          EditBuffer[cursor + 1] = 0;
          PutAt(a, cursor, ch);
          if (cursor < last) ++cursor;
        }
      }
    }
    Convert(field, callback);
  }
}
