#pragma once

#include "engine/common/a1_address.h"
#include "engine/common/error.h"
#include "engine/common/formula_results.h"
#include "engine/common/output_file.h"
#include "engine/common/sheet_types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

// The format-neutral workbook interface each file format implements; Error
// (reading) and WriteError (saving) are what its members throw.

// One worksheet of an open workbook, whatever the file format. Members that
// read cells throw Error when the sheet cannot be read.
class BookSheet {
public:
    virtual ~BookSheet() = default;

    virtual const std::string& name() const = 0;
    virtual SheetVisibility visibility() const = 0;
    // The rectangle of the cells that hold a value, a formula or a style of
    // their own, 1-based; A1:A1 for an empty sheet.
    virtual CellRange usedRange() const = 0;

    // Calls visit(row, column, std::string_view text) for every stored cell in
    // row-major order with its displayed text, valid during the call only.
    template <class Visitor> void forEachCell(Visitor&& visit) const {
        struct Adapter final : CellVisitor {
            explicit Adapter(Visitor& function) : function_(function) {}
            void cell(std::uint32_t row, std::uint32_t column, std::string_view text) override {
                function_(row, column, text);
            }
            Visitor& function_;
        } adapter(visit);
        visitCells(adapter);
    }

    // The cells whose stored value could not be read and that show what a
    // spreadsheet application's repair shows instead ("B7 holds a date that
    // is not ISO 8601, "31/02/2023": shown as that text; ..."); empty when
    // there are none. Reads the cells when they are not read. Formats whose
    // reader never repairs a cell keep this default.
    virtual std::string repairedCells() const { return {}; }

    // Frees the cells; the next access reads them again.
    virtual void unload() const = 0;

    // Gives every area of the A1 address list a solid yellow fill in the
    // saved file, keeping every other part of each cell's format. Throws
    // AddressError for a malformed list, before anything changes.
    void fillYellow(std::string_view addressList);
    // Makes this the active and only selected sheet of the saved file. Throws
    // std::invalid_argument for a hidden sheet.
    void select();

protected:
    // The format's part of fillYellow: the areas are parsed, in list order.
    virtual void fillAreas(const std::vector<Area>& areas) = 0;
    // The format's part of select, for a visible sheet.
    virtual void selectSheet() = 0;
    // Throws Error(Cancelled) once `*cancel` is set; a null flag never is.
    static void throwIfCancelled(const std::atomic<bool>* cancel);

    class CellVisitor {
    public:
        virtual ~CellVisitor() = default;
        virtual void cell(std::uint32_t row, std::uint32_t column, std::string_view text) = 0;
    };
    virtual void visitCells(CellVisitor& visitor) const = 0;
};

// An open workbook, whatever its file format; saved in the format it was
// opened in. Nothing above the engine needs to know which format that is.
class Book {
public:
    virtual ~Book() = default;

    // The worksheets in workbook order (chart, macro and dialog sheets are not
    // worksheets); index 0-based, std::out_of_range beyond the count.
    virtual int worksheetCount() const = 0;
    virtual BookSheet& worksheet(int index) = 0;
    const BookSheet& worksheet(int index) const { return const_cast<Book*>(this)->worksheet(index); }
    virtual bool date1904() const = 0;

    // Writes the workbook with its fills and selection to `path` in the format
    // it was opened in; everything that did not change is kept as stored. The
    // file appears under `path` only when complete. Setting `*cancel` ends the
    // save soon, leaving `path` as it was. Throws WriteError or Error.
    virtual void saveAs(const std::string& path, const std::atomic<bool>* cancel = nullptr) const = 0;

    // From now on, formula cells whose stored result is not what the
    // spreadsheet application shows on opening (or, for All, every formula
    // cell) show the result `compute` gives, rendered through the cell's own
    // number format as a stored result is. `compute` is called at most once,
    // when the first such cell is read; a book that has none never calls it.
    // When it gives nullptr, such cells show their stored results.
    virtual void recalculateFormulas(FormulaComputer compute, RecalculatedFormulas which) {
        recalculation_.set(std::move(compute), which);
    }
    // How many formula cells of the sheets read so far show a stored result
    // that is not what the application shows, as no computed one was had.
    virtual std::size_t formulasLeftAsStored() const { return recalculation_.unknownCount(); }

protected:
    FormulaRecalculation& recalculation() { return recalculation_; }

private:
    FormulaRecalculation recalculation_;
};

} // namespace tallowin::engine
