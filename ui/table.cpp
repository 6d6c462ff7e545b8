/*
 * Lets the user move through a linked list of fields laid out in a cell buffer that may be larger
 * than its window. Fields are first formatted into Cells, and the part starting at TopRow and
 * LeftCol is then copied to the window. TblRun repeats one cycle: highlight the current field,
 * scroll to it, wait for a key, then move or call the field's handler. Callers fill the buffer
 * with TblRedraw before TblRun, which itself formats just the fields it touches. The position is
 * stored in Current on leaving, so a later run can resume there.
 */
#include "ui/table.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ui/screen.h"
#include "ui/window.h"

namespace {

bool Selectable(const TableField* f) { return (f->Flags & FieldNotSelectable) == 0; }

// The list ends in null links; wrapping to First here, and to Last below, lets the searches treat
// it as a ring.
TableField* Successor(const TableView* t, const TableField* f) { return f->Next ? f->Next : t->First; }
TableField* Predecessor(const TableView* t, const TableField* f) { return f->Prev ? f->Prev : t->Last; }

// Takes successors (or predecessors) from `start` until a selectable field.
// Coming back to `start` ends the search there, so a list without any
// selectable field cannot make it run forever: the result is then `start`,
// which the caller recognises as not selectable.
TableField* StepToSelectable(const TableView* t, TableField* start, bool forward) {
  TableField* f = start;
  do {
    f = forward ? Successor(t, f) : Predecessor(t, f);
  } while (f != start && !Selectable(f));
  return f;
}

// Down and Up: the next selectable field in list order that lies in another
// row; the current field stays when there is none.
TableField* StepToOtherRow(const TableView* t, TableField* start, uint16_t startRow, bool forward) {
  TableField* f = start;
  for (;;) {
    f = forward ? Successor(t, f) : Predecessor(t, f);
    if (f == start) return start;
    if (Selectable(f) && f->Row != startRow) return f;
  }
}

TableField* FirstSelectable(const TableView* t) {
  // This walk does not wrap, so null means that no field from First onwards can be selected.
  TableField* f = t->First;
  while (f && !Selectable(f)) f = f->Next;
  return f;
}

TableField* LastSelectable(const TableView* t) {
  TableField* f = t->Last;
  while (f && !Selectable(f)) f = f->Prev;
  return f;
}

void Unhighlight(TableView* t, TableField* f, Window* w) {
  // The buffer is changed first because TblShowField copies its cells from there.
  TblFormatField(t, f, f->NormalAttr);
  TblShowField(t, f, w);
}

// The view moves only when the current field reaches the first or the last
// visible row, and then keeps it Margin rows away from that edge.
void ScrollTo(TableView* t, const TableField* f, Window* w) {
  const int h = w->Height;
  if (f->Row <= t->TopRow) {
    // Row 20 with Margin 2 gives TopRow 18. A row smaller than Margin gives 0, since the unsigned
    // result would wrap.
    t->TopRow = f->Row >= t->Margin ? static_cast<uint16_t>(f->Row - t->Margin) : 0;
    TblShow(t, w);
  } else if (t->Margin > 0 && f->Row >= t->TopRow + h - 1) {
    // With a height of 10, Margin 2 and TopRow 0, a field in row 9 gives 9 + 1 - 10 + 2 = 2: rows
    // 2 to 11 show, with two rows below the field.
    int top = f->Row + 1 - h + t->Margin;
    if (top > t->Rows - h) top = t->Rows - h;
    // A table shorter than the window makes Rows - h negative, so this check has to follow the one
    // above.
    if (top < 0) top = 0;
    t->TopRow = static_cast<uint16_t>(top);
    TblShow(t, w);
  }
}

// A table in which nothing can be selected has nothing to move to or act
// on: only Esc leaves it.
int16_t RunWithoutSelection() {
  for (;;) {
    // KbdPollKey does not consume a click; left pending, it would be returned again and again and
    // no key would be read.
    MouseClick.Pending = 0;
    int key = KbdPollKey();
    if (key == KeyEsc) return -1;
  }
}

}  // namespace

unsigned TblFieldSize(const TableField* field) {
  // A size code other than 2 or 4 counts as one byte.
  switch ((field->Flags & FieldSizeMask) >> FieldSizeShift) {
    case 2: return 2;
    case 4: return 4;
    default: return 1;
  }
}

uint32_t TblGetValue(const TableField* field, const void* value) {
  if (!value) return 0;
  switch (TblFieldSize(field)) {
    case 2: {
      uint16_t v;
      // Copying bytes lets the value lie at any address, aligned or not.
      std::memcpy(&v, value, sizeof v);
      return v;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, value, sizeof v);
      return v;
    }
    default:
      return *static_cast<const uint8_t*>(value);
  }
}

void TblSetValue(const TableField* field, void* value, uint32_t number) {
  if (!value) return;
  switch (TblFieldSize(field)) {
    case 2: {
      // Higher bits are dropped: 0x12345 is stored as 0x2345.
      uint16_t v = static_cast<uint16_t>(number);
      std::memcpy(value, &v, sizeof v);
      break;
    }
    case 4:
      std::memcpy(value, &number, sizeof number);
      break;
    default:
      *static_cast<uint8_t*>(value) = static_cast<uint8_t>(number);
  }
}

bool TblInFieldSet(const TableField* field, uint8_t ch) {
  // This also stops 0, the low byte of extended keys. strchr would find it as the terminator of
  // the digit string.
  if (ch < 0x20 || ch == 0x7F) return false;
  switch (field->Type) {
    case FieldNumber:
      if (field->Flags & FieldHex) return std::strchr("0123456789ABCDEFabcdef", ch) != nullptr;
      return ch >= '0' && ch <= '9';
    case FieldYesNo:
      return ch == 'Y' || ch == 'N' || ch == 'y' || ch == 'n';
    default:
      return true;
  }
}

void TblPrintAt(TableView* table, uint16_t col, uint16_t row, uint16_t attr, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  // Text beyond 255 characters is cut.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Text runs on into the next rows; it never runs past the buffer's end.
  const unsigned size = static_cast<unsigned>(table->Width) * table->Rows;
  // Positions are counted through the whole buffer: row 1, column 5 of a table 30 wide is cell 35.
  unsigned at = static_cast<unsigned>(row) * table->Width + col;
  for (const char* p = text; *p && at < size; ++p, ++at)
    table->Cells[at] = static_cast<uint16_t>(attr | static_cast<uint8_t>(*p));
}

void TblFormatField(TableView* table, TableField* field, uint16_t attr) {
  char number[20];
  const char* text = "";
  unsigned lead = 0;
  switch (field->Type) {
    case FieldNumber: {
      const bool hex = (field->Flags & FieldHex) != 0;
      const uint32_t v = TblGetValue(field, field->Value);
      switch (TblFieldSize(field)) {
        // Each format fits the largest value of its size, such as 65535 in five places. Hex is
        // padded with zeros and decimal with blanks, so the digits stay aligned.
        case 2: std::snprintf(number, sizeof number, hex ? "%04X" : "%5u", static_cast<unsigned>(v)); break;
        case 4: std::snprintf(number, sizeof number, hex ? "%08X" : "%10u", static_cast<unsigned>(v)); break;
        default: std::snprintf(number, sizeof number, hex ? "%02X" : "%3u", static_cast<unsigned>(v)); break;
      }
      text = number;
      break;
    }
    case FieldYesNo:
      text = TblGetValue(field, field->Value) != 0 ? "yes" : "no";
      // Both words are placed as if three letters long: in a width of 7 they start at offset 2, so
      // "no" and "yes" line up.
      if (field->Width > 3) lead = (field->Width - 3u) / 2;
      break;
    default:
      if (field->Value) text = static_cast<const char*>(field->Value);
      break;
  }
  uint16_t* cells = table->Cells + static_cast<unsigned>(field->Row) * table->Width + field->Col;
  const uint16_t blank = static_cast<uint16_t>(attr | 0x20);
  unsigned i = 0;
  for (; i < lead && i < field->Width; ++i) cells[i] = blank;
  // Text longer than the field is cut at Width; after a shorter one, the loop below blanks out
  // what an earlier value left behind.
  for (; i < field->Width && *text; ++i, ++text) cells[i] = static_cast<uint16_t>(attr | static_cast<uint8_t>(*text));
  for (; i < field->Width; ++i) cells[i] = blank;
}

void TblShow(TableView* table, Window* window) {
  MouseHide();
  for (unsigned r = 0; r < window->Height; ++r) {
    const unsigned br = table->TopRow + r;
    // Where the table ends before the window does, the remaining window cells keep what they had.
    if (br >= table->Rows) break;
    for (unsigned c = 0; c < window->Width; ++c) {
      const unsigned bc = table->LeftCol + c;
      if (bc >= table->Width) break;
      WinPutCell(window, static_cast<uint16_t>(c + window->LeftMargin), static_cast<uint16_t>(r + window->TopMargin),
                 table->Cells[br * table->Width + bc]);
    }
  }
  MouseShow();
}

void TblShowField(TableView* table, TableField* field, Window* window) {
  // A field outside the visible part has no cells in the window to go to.
  const int r = field->Row - table->TopRow;
  if (r < 0 || r >= window->Height) return;
  const uint16_t* cells = table->Cells + static_cast<unsigned>(field->Row) * table->Width + field->Col;
  for (unsigned i = 0; i < field->Width; ++i) {
    const int c = field->Col - table->LeftCol + static_cast<int>(i);
    // Cells scrolled off to the left are skipped, while the first one beyond the right edge ends
    // the loop because c keeps growing.
    if (c < 0) continue;
    if (c >= window->Width) break;
    WinPutCell(window, static_cast<uint16_t>(c + window->LeftMargin), static_cast<uint16_t>(r + window->TopMargin),
               cells[i]);
  }
}

void TblRedraw(TableView* table, Window* window) {
  for (TableField* f = table->First; f; f = f->Next) {
    TblFormatField(table, f, Selectable(f) ? f->NormalAttr : f->FixedAttr);
    // Last ends the walk even if its Next leads on to further fields.
    if (f == table->Last) break;
  }
  TblShow(table, window);
}

int16_t TblRun(TableView* table, Window* window) {
  TableField* cur = table->Current;
  // Current may be null or may have become unselectable since the last run; the run then starts at
  // the first field that can be selected.
  if (!cur || !Selectable(cur)) cur = FirstSelectable(table);
  if (!cur) return RunWithoutSelection();
  for (;;) {
    // Clicks do nothing in a table, and one left pending would be returned by each poll.
    MouseClick.Pending = 0;
    const uint16_t startRow = cur->Row;
    TblFormatField(table, cur, cur->CurrentAttr);
    ScrollTo(table, cur, window);
    TblShowField(table, cur, window);
    const int key = KbdPollKey();

    bool handlerStep = false;
    switch (key) {
      case KeyTab:
      case KeyRight:
        Unhighlight(table, cur, window);
        cur = StepToSelectable(table, cur, true);
        break;
      case KeyLeft:
        Unhighlight(table, cur, window);
        cur = StepToSelectable(table, cur, false);
        break;
      case KeyDown:
        Unhighlight(table, cur, window);
        cur = StepToOtherRow(table, cur, startRow, true);
        break;
      case KeyUp:
        Unhighlight(table, cur, window);
        cur = StepToOtherRow(table, cur, startRow, false);
        break;
      case KeyHome:
        Unhighlight(table, cur, window);
        cur = FirstSelectable(table);
        break;
      case KeyEnd:
        Unhighlight(table, cur, window);
        cur = LastSelectable(table);
        break;
      case KeyEsc:
        Unhighlight(table, cur, window);
        table->Current = cur;
        return -1;
      case KeyEnter:
        handlerStep = true;
        break;
      case KeyIns:
      case KeyDel:
        // Ins and Del reach the handlers of text fields; fields of other types ignore them.
        handlerStep = cur->Type == FieldText;
        break;
      case KeyClick:
        MouseClick.Pending = 0;
        break;
      default:
        // A character the field accepts goes to the handler as it was typed, so the handler can
        // start with it. Unlisted extended keys have low byte 0 and are dropped.
        handlerStep = TblInFieldSet(cur, static_cast<uint8_t>(key & 0xFF));
        break;
    }

    if (handlerStep) {
      // A field without a handler acts like a button: Enter or an accepted character ends the run
      // with its Result.
      if (!cur->Handler) {
        Unhighlight(table, cur, window);
        table->Current = cur;
        return static_cast<int16_t>(cur->Result);
      }
      switch (cur->Handler(cur, key)) {
        case TblNext:
          // The highlight is removed before cur moves on, while it still names the field to
          // repaint.
          Unhighlight(table, cur, window);
          cur = StepToSelectable(table, cur, true);
          break;
        case TblPrevious:
          cur = StepToSelectable(table, cur, false);
          break;
        case TblLeave:
          // The value is read after the handler has run, so a word it has just stored is what the
          // caller gets. A four-byte value is cut to its low 16 bits.
          Unhighlight(table, cur, window);
          table->Current = cur;
          // The word at Value, read in the field's own size.
          return static_cast<int16_t>(static_cast<uint16_t>(TblGetValue(cur, cur->Value)));
        default:
          // The same field stays current and is formatted again at the top of the loop, which
          // shows the value the handler left.
          break;
      }
    }

    // A handler may have made every field unselectable: there is nowhere
    // left to stand, and no search may go round for ever.
    if (!cur || (!Selectable(cur) && !FirstSelectable(table))) {
      if (cur) table->Current = cur;
      return RunWithoutSelection();
    }
  }
}
