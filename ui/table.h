// Table views: a cell buffer with a list of fields laid over it, shown in a
// window, and the loop that moves between the fields and hands keys to them.
#pragma once
#include <cstdint>

struct Window;
struct TableField;

// TableField::Type
constexpr uint16_t FieldText = 0;
constexpr uint16_t FieldNumber = 1;
constexpr uint16_t FieldYesNo = 2;

// TableField::Flags
constexpr uint16_t FieldNotSelectable = 0x0001;  // bit 0
constexpr uint16_t FieldSizeMask = 0x001C;       // bits 2-4: size code
constexpr uint16_t FieldSizeShift = 2;
constexpr uint16_t FieldSize8 = 1 << FieldSizeShift;
constexpr uint16_t FieldSize16 = 2 << FieldSizeShift;
constexpr uint16_t FieldSize32 = 4 << FieldSizeShift;
constexpr uint16_t FieldBaseMask = 0x0060;  // bits 5-6: base of a FieldNumber
constexpr uint16_t FieldBaseShift = 5;
constexpr uint16_t FieldHex = 1 << FieldBaseShift;
constexpr uint16_t FieldDecimal = 2 << FieldBaseShift;

// What a key handler tells TblRun to do next.
constexpr uint16_t TblStay = 0;      // stay on the field, render it again
constexpr uint16_t TblNext = 1;      // un-highlight, move as Tab does
constexpr uint16_t TblPrevious = 2;  // move as Left does (handler redrew the table)
constexpr uint16_t TblLeave = 3;     // return the word the field's Value points to

// The key handler gets the full key code as KbdPollKey returned it.
using TableFieldHandler = uint16_t (*)(TableField* field, int key);

struct TableField {
  uint16_t Type;         // FieldText, FieldNumber, FieldYesNo
  uint16_t Col;          // buffer column of the first cell
  uint16_t Row;          // buffer row
  uint16_t Width;        // cells the field occupies
  uint16_t NormalAttr;   // selectable, not current
  uint16_t CurrentAttr;  // the current field
  uint16_t FixedAttr;    // cannot be selected
  uint16_t Flags;        // FieldNotSelectable, size code, base
  TableField* Next;      // null for the last field
  TableField* Prev;      // null for the first field
  void* Value;           // text, or an unsigned integer of the field's size
  const void* NoValue;   // FieldYesNo: what FieldEdit stores for No
  const void* YesValue;  // FieldYesNo: what FieldEdit stores for Yes
  TableFieldHandler Handler;  // or null
  uint16_t Result;       // returned when a key reaches a field without Handler
  uint16_t Tag;          // free for the handler
};

struct TableView {
  uint16_t* Cells;       // Width x Rows cell words, row after row
  uint16_t Width;
  uint16_t Rows;
  uint16_t FillAttr;     // the client fills the buffer with it
  TableField* First;
  TableField* Last;
  TableField* Current;   // where TblRun starts and where it ended
  uint16_t LeftCol;      // first buffer column shown
  uint16_t TopRow;       // first buffer row shown, kept between runs
  uint16_t Margin;       // scrolling margin in rows, 0: never scrolls down
};

// Size of a field's value in bytes by its size code: 2, 4, or 1 for every
// other code.
unsigned TblFieldSize(const TableField* field);
// Reads and stores a FieldNumber/FieldYesNo value of the field's size.
uint32_t TblGetValue(const TableField* field, const void* value);
void TblSetValue(const TableField* field, void* value, uint32_t number);
// Whether a typed character belongs to the field's set: any printable one
// for a FieldText, the digits of its base for a FieldNumber, "YNyn" for a
// FieldYesNo. Control characters (and so every extended key) never do.
bool TblInFieldSet(const TableField* field, uint8_t ch);

// printf-style text into consecutive buffer cells from (col, row), attr OR
// each character; at most 255 characters.
void TblPrintAt(TableView* table, uint16_t col, uint16_t row, uint16_t attr, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// Renders the field's value into its Width cells in attribute word attr.
void TblFormatField(TableView* table, TableField* field, uint16_t attr);
// Copies the visible part of the buffer into the window's inner area.
void TblShow(TableView* table, Window* window);
// Copies one field's cells into the window.
void TblShowField(TableView* table, TableField* field, Window* window);
// Renders every field (FixedAttr or NormalAttr), then TblShow.
void TblRedraw(TableView* table, Window* window);
// Runs the table in a window already on the screen: -1 for Esc, otherwise a
// field's Result or the word its Value points to (handler result TblLeave).
int16_t TblRun(TableView* table, Window* window);
