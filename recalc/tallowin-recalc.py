"""Computes workbooks' formulas with LibreOffice for tallowin-batch and the window.

    tallowin-recalc.py --soffice PATH --profile DIR --pipe NAME

Starts soffice headless with the private profile DIR (made and removed by the
caller), then answers requests on standard input, one escaped path a line, with
the results of every formula cell of that workbook after a full recalculation:

    SHEET<TAB>name
    row<TAB>column<TAB>kind<TAB>volatile<TAB>value<TAB>shown
                        kind N, T, B or E; volatile V or -; shown: the text LibreOffice shows
    END                                                 or FAIL<TAB>reason, one line

Rows and columns are 1-based; tab, newline, carriage return and backslash in
names and texts are written \\t, \\n, \\r, \\\\. The first line written is
READY<TAB>soffice's process group, or FAIL<TAB>reason. The caller may end this
process and soffice by their process groups; this process also ends soffice and
removes the profile on end of input, on SIGTERM and when its caller dies.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

CELL_FORMULA = 16          # com.sun.star.sheet.CellFlags.FORMULA
RESULT_VALUE, RESULT_STRING, RESULT_ERROR = 1, 2, 4   # com.sun.star.sheet.FormulaResult
LOGICAL_FORMAT = 1024      # com.sun.star.util.NumberFormat.LOGICAL
VOLATILE = re.compile(r'(?<![\w.])(?:_xlfn\.)?(NOW|TODAY|RAND|RANDBETWEEN|RANDARRAY|OFFSET|INDIRECT|CELL|INFO)\s*\(',
                      re.IGNORECASE)
STRING_LITERAL = re.compile(r'"[^"]*"')
# LibreOffice's own error codes shown as Excel names the error.
ERROR_NAMES = {502: '#NUM!', 503: '#NUM!', 523: '#NUM!'}
SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" \
xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse"><value>en-US</value>\
</prop></item>
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooLocale" oor:op="fuse"><value>en-US</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse">\
<value>1</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse">\
<value>1</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse">\
<value>3</value></prop></item>
</oor:items>
"""


def escape(text):
    return text.replace('\\', '\\\\').replace('\t', '\\t').replace('\r', '\\r').replace('\n', '\\n')


def unescape(text):
    return re.sub(r'\\(.)', lambda m: {'t': '\t', 'n': '\n', 'r': '\r'}.get(m.group(1), m.group(1)), text)


LOGICAL_FUNCTION = re.compile(r'^=\s*(?:AND|OR|NOT|XOR|TRUE|FALSE|EXACT|IS[A-Z]*)\s*\(', re.IGNORECASE)


def calls_volatile(formula):
    return VOLATILE.search(STRING_LITERAL.sub('""', formula)) is not None


def gives_logical(formula):
    """Whether a formula's number result is a logical value: a comparison
    outside any parentheses, or a logical function around the whole. Files
    LibreOffice opens do not always mark such results with a boolean format."""
    text = STRING_LITERAL.sub('""', formula)
    if LOGICAL_FUNCTION.match(text):
        return True
    depth = 0
    for i, c in enumerate(text[1:], start=1):
        if c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
        elif depth == 0 and c in '<>=':
            return True
    return False


def formula_results(desktop, path):
    """The result lines of every formula cell of the workbook, recalculated."""
    import uno
    from com.sun.star.beans import PropertyValue
    options = tuple(PropertyValue(Name=name, Value=value) for name, value in
                    (('Hidden', True), ('ReadOnly', True), ('MacroExecutionMode', 0), ('UpdateDocMode', 0),
                     ('Password', '')))
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), '_blank', 0, options)
    if doc is None or not doc.supportsService('com.sun.star.sheet.SpreadsheetDocument'):
        if doc is not None:
            doc.close(True)
        raise RuntimeError('LibreOffice cannot open it as a spreadsheet')
    try:
        doc.calculateAll()
        # LibreOffice's own text of a result is wanted only for the files it
        # shows itself (.ods): asking each cell for it is the costly part.
        filter_name = next((arg.Value for arg in doc.getArgs() if arg.Name == 'FilterName'), '')
        want_shown = filter_name.startswith('calc8') or filter_name.startswith('StarOffice XML (Calc)')
        formats = doc.getNumberFormats()
        sheets = doc.getSheets()
        found = []          # (sheet name, [(row, column, kind, value, shown)])
        volatile_ranges = doc.createInstance('com.sun.star.sheet.SheetCellRanges')
        any_volatile = False
        for index in range(sheets.getCount()):
            sheet = sheets.getByIndex(index)
            errors = set()
            for area in sheet.queryFormulaCells(RESULT_ERROR).getRangeAddresses():
                errors.update((r, c) for r in range(area.StartRow, area.EndRow + 1)
                              for c in range(area.StartColumn, area.EndColumn + 1))
            # Areas of one format each, for the boolean ones (fewer calls than one per cell).
            logical_areas = []
            unique = sheet.getUniqueCellFormatRanges()
            for i in range(unique.getCount()):
                ranges = unique.getByIndex(i)
                if formats.getByKey(ranges.NumberFormat).Type & LOGICAL_FORMAT:
                    logical_areas.extend(ranges.getRangeAddresses())

            def in_logical_area(row, column):
                return any(a.StartRow <= row <= a.EndRow and a.StartColumn <= column <= a.EndColumn
                           for a in logical_areas)
            results = []
            for area in sheet.queryContentCells(CELL_FORMULA).getRangeAddresses():
                block = sheet.getCellRangeByPosition(area.StartColumn, area.StartRow, area.EndColumn, area.EndRow)
                formulas = block.getFormulaArray()
                data = block.getDataArray()
                for dr, (formula_row, data_row) in enumerate(zip(formulas, data)):
                    for dc, (formula, value) in enumerate(zip(formula_row, data_row)):
                        row, column = area.StartRow + dr, area.StartColumn + dc
                        if calls_volatile(formula):
                            volatile_ranges.addRangeAddress(
                                sheet.getCellByPosition(column, row).getRangeAddress(), False)
                            any_volatile = True
                        error = (row, column) in errors
                        cell = sheet.getCellByPosition(column, row) if want_shown or error else None
                        shown = cell.getString() if cell is not None else ''
                        if error:
                            code = cell.getError()
                            name = ERROR_NAMES.get(code, '#VALUE!') if shown.startswith('Err:') else shown
                            results.append((row, column, 'E', name, shown))
                        elif isinstance(value, str):
                            results.append((row, column, 'T', value, shown))
                        else:
                            logical = gives_logical(formula) or in_logical_area(row, column)
                            results.append((row, column, 'B' if logical else 'N', repr(float(value)), shown))
            found.append((sheet.getName(), results))
        following = set()
        if any_volatile:
            for ranges in (volatile_ranges, volatile_ranges.queryDependents(True)):
                for area in ranges.getRangeAddresses():
                    following.update((area.Sheet, r, c) for r in range(area.StartRow, area.EndRow + 1)
                                     for c in range(area.StartColumn, area.EndColumn + 1))
        lines = []
        for index, (name, results) in enumerate(found):
            lines.append('SHEET\t' + escape(name))
            for row, column, kind, value, shown in results:
                mark = 'V' if (index, row, column) in following else '-'
                lines.append('%d\t%d\t%s\t%s\t%s\t%s' % (row + 1, column + 1, kind, mark, escape(value), escape(shown)))
        lines.append('END')
        return '\n'.join(lines) + '\n'
    finally:
        doc.close(True)


def tallowin_formula_results(path):
    """Run inside soffice as a macro: no UNO round trip per cell."""
    return formula_results(XSCRIPTCONTEXT.getDesktop(), path)  # noqa: F821 (set by the script provider)


g_exportedScripts = (tallowin_formula_results,)


class Office:
    def __init__(self, soffice, profile, pipe):
        self.soffice, self.profile, self.pipe = soffice, profile, pipe
        self.process = None
        self.lock = threading.Lock()

    def start(self, time_limit):
        import uno
        os.makedirs(self.profile + '/user/Scripts/python', exist_ok=True)
        with open(self.profile + '/user/registrymodifications.xcu', 'w') as settings:
            settings.write(SETTINGS)
        shutil.copy(os.path.abspath(__file__), self.profile + '/user/Scripts/python/tallowin_recalc.py')
        argv = [self.soffice, '--headless', '--invisible', '--nologo', '--norestore', '--nodefault', '--nolockcheck',
                '--nofirststartwizard', '-env:UserInstallation=' + uno.systemPathToFileUrl(self.profile),
                '--accept=pipe,name=%s;urp;StarOffice.ComponentContext' % self.pipe]
        # Its temporary files go into the profile, which goes whatever happens.
        os.makedirs(self.profile + '/tmp', exist_ok=True)
        environment = dict(os.environ, LANG='C.UTF-8', LC_ALL='C.UTF-8', SAL_USE_VCLPLUGIN='svp',
                           TMPDIR=self.profile + '/tmp')
        with self.lock:
            self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, env=environment, start_new_session=True)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
        deadline = time.monotonic() + time_limit
        while True:
            try:
                context = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % self.pipe)
                break
            except Exception:
                status = self.process.poll()
                if status is not None:
                    raise RuntimeError('LibreOffice stopped as it started (exit status %d)' % status)
                if time.monotonic() > deadline:
                    raise RuntimeError('LibreOffice did not start within %d seconds' % time_limit)
                time.sleep(0.2)
        self.desktop = context.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', context)
        self.macro = None
        try:
            factory = context.ServiceManager.createInstanceWithContext(
                'com.sun.star.script.provider.MasterScriptProviderFactory', context)
            self.macro = factory.createScriptProvider('').getScript(
                'vnd.sun.star.script:tallowin_recalc.py$tallowin_formula_results?language=Python&location=user')
        except Exception:
            pass  # no Python script provider: the same code runs here, one round trip per call

    def results(self, path):
        if self.macro is not None:
            return self.macro.invoke((path,), (), ())[0]
        return formula_results(self.desktop, path)

    def end(self, gently=False):
        if gently and self.process is not None:
            try:
                self.desktop.terminate()
                self.process.wait(5)
            except Exception:
                pass  # ended below
        with self.lock:
            if self.process is not None:
                try:
                    os.killpg(self.process.pid, signal.SIGKILL)  # soffice.bin is a child of the process started
                except ProcessLookupError:
                    pass
                self.process.wait()
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline:  # until soffice.bin is gone too
                    try:
                        os.killpg(self.process.pid, 0)
                    except ProcessLookupError:
                        break
                    time.sleep(0.05)
        shutil.rmtree(self.profile, ignore_errors=True)


def reason_of(error):
    text = str(getattr(error, 'Message', '') or error)
    inner = re.search(r"\(<class '[\w.]*?(\w+)'>: (.*?)(?:\s+File \"|$)", text, re.S)
    if inner:                   # raised inside the macro: keep its own words
        text = inner.group(2)
    return re.sub(r'\s+', ' ', text).strip()[:300] or type(error).__name__


def main():
    arguments = dict(zip(sys.argv[1::2], sys.argv[2::2]))
    office = Office(arguments['--soffice'], arguments['--profile'], arguments['--pipe'])
    time_limit = float(arguments.get('--start-limit', '60'))

    # A UNO call may block the main thread for long: threads of their own end
    # soffice on SIGTERM and when the caller is gone.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
    caller = os.getppid()

    def end_on_signal():
        signal.sigwait({signal.SIGTERM})
        office.end()
        os._exit(1)

    def end_without_caller():
        while os.getppid() == caller:
            time.sleep(0.5)
        office.end()
        os._exit(1)
    threading.Thread(target=end_on_signal, daemon=True).start()
    threading.Thread(target=end_without_caller, daemon=True).start()

    out = sys.stdout
    try:
        import uno  # noqa: F401
    except ImportError:
        out.write('FAIL\tpython3-uno is not installed\n')
        out.flush()
        return 1
    try:
        office.start(time_limit)
    except Exception as error:
        out.write('FAIL\t%s\n' % escape(reason_of(error)))
        out.flush()
        office.end()
        return 1
    out.write('READY\t%d\n' % office.process.pid)
    out.flush()
    try:
        for line in sys.stdin:
            path = unescape(line.rstrip('\n'))
            try:
                out.write(office.results(os.path.abspath(path)))
            except Exception as error:
                out.write('FAIL\t%s\n' % escape(reason_of(error)))
            out.flush()
    finally:
        office.end(gently=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
