"""Checks of highlighted workbooks by readers independent of the engine: openpyxl
for .xlsx, xlrd for .xls, LibreOffice's conversion to .xlsx for .xlsb and .ods.

fills        the highlight's yellow and where a workbook shows it
libreoffice  LibreOffice's .xlsx export of workbooks
looks        what each cell shows, and the comparison of an output with its original
runs         the cells a tallowin-batch run matches, and the run itself
kept_outputs the outputs the C++ write tests keep, against what they expect
fixtures     small workbooks written by other programs, to highlight and check
"""
