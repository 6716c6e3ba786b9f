#!/usr/bin/python3
"""Makes the sample workbooks installed beside the program, in Samples/.

Three everyday workbooks: an order list, an inventory with product codes and a
staff roster, each with several sheets, dates and number formats. Product,
location and team codes carry "C1" at their third and fourth characters
("HWC1-0042", "B2C1-07", "OPC1") in some rows and not in others, so the example
condition the program sets up with the samples ("C1" at position 3) finds real
matches next to cells that do not match.

The output is the same on every run: the data come from a fixed seed, and the
document dates and zip entry times are fixed. Usage: make_samples.py OUT_FOLDER
"""
import datetime
import io
import os
import random
import sys
import zipfile

from openpyxl import Workbook
from openpyxl.styles import Alignment, Font

FIXED_TIME = datetime.datetime(2024, 3, 1, 9, 0, 0)
DATE = "mm/dd/yyyy"
MONEY = '"$"#,##0.00'
COUNT = "#,##0"
PERCENT = "0.0%"

PRODUCTS = [
    # code, description, category, unit cost
    ("HWC1-0042", "Hex bolt M8 x 40, zinc", "Hardware", 0.38),
    ("HWC1-0107", "Wood screw 4 x 30, box of 200", "Hardware", 6.90),
    ("HWC2-0215", "Wall plug 8 mm, bag of 100", "Hardware", 3.25),
    ("HWB4-0330", "Hinge 75 mm, brass", "Hardware", 2.10),
    ("ELC1-0310", "Extension lead 4-way, 3 m", "Electrical", 11.40),
    ("ELC3-0452", "LED bulb E27 9 W, warm white", "Electrical", 2.95),
    ("ELA2-0518", "Cable ties 200 mm, bag of 100", "Electrical", 1.80),
    ("PTC1-0602", "Interior paint white, 5 l", "Paint", 24.50),
    ("PTC2-0677", "Masking tape 25 mm x 50 m", "Paint", 1.65),
    ("PTB1-0721", "Paint roller set 230 mm", "Paint", 8.75),
    ("GDC1-0815", "Garden hose 25 m", "Garden", 19.90),
    ("GDA3-0902", "Pruning shears, bypass", "Garden", 12.30),
    ("SFC1-1004", "Safety gloves, size L, 12 pairs", "Safety", 14.60),
    ("SFB2-1088", "Safety glasses, clear", "Safety", 3.40),
]

CUSTOMERS = [
    ("CU-1001", "Harbour Lane Builders", "Portland", datetime.date(2017, 5, 12)),
    ("CU-1002", "Maple Street Interiors", "Salem", datetime.date(2019, 9, 3)),
    ("CU-1003", "Ridgeview Property Care", "Eugene", datetime.date(2015, 2, 27)),
    ("CU-1004", "Brightwater Schools District", "Bend", datetime.date(2020, 1, 15)),
    ("CU-1005", "Oakfield Garden Centre", "Corvallis", datetime.date(2018, 6, 8)),
    ("CU-1006", "Northgate Facilities Ltd", "Medford", datetime.date(2021, 11, 22)),
]

LOCATIONS = ["A1C1-01", "A1C1-02", "A1C2-01", "B2C1-07", "B2C3-04", "C3A1-02", "C3C1-05", "D4B2-03"]

SUPPLIERS = [
    ("SUP-01", "Cascade Fasteners Inc.", "orders@cascade-fasteners.example", 14),
    ("SUP-02", "Lumen Electric Supply", "sales@lumen-supply.example", 7),
    ("SUP-03", "Greenline Outdoor Goods", "trade@greenline.example", 21),
    ("SUP-04", "Colourworks Paint Co.", "b2b@colourworks.example", 10),
]

STAFF = [
    # first name, last name, role
    ("Amelia", "Hartley", "Warehouse lead"),
    ("Daniel", "Okafor", "Picker"),
    ("Sofia", "Marquez", "Picker"),
    ("Liam", "Brennan", "Forklift driver"),
    ("Priya", "Raman", "Inventory clerk"),
    ("Tomasz", "Nowak", "Picker"),
    ("Grace", "Whitfield", "Dispatcher"),
    ("Ethan", "Caldwell", "Forklift driver"),
    ("Hannah", "Lindqvist", "Customer service"),
    ("Marcus", "Bell", "Customer service"),
    ("Yuki", "Tanaka", "Buyer"),
    ("Olivia", "Fraser", "Office manager"),
]

TEAMS = {
    "Warehouse lead": "OPC1",
    "Picker": "OPC1",
    "Forklift driver": "OPC2",
    "Inventory clerk": "OPB1",
    "Dispatcher": "OPC2",
    "Customer service": "SLC1",
    "Buyer": "PRA1",
    "Office manager": "ADA1",
}


def header(sheet, titles, widths):
    sheet.append(titles)
    for cell in sheet[1]:
        cell.font = Font(bold=True)
        cell.alignment = Alignment(horizontal="center")
    for index, width in enumerate(widths):
        sheet.column_dimensions[chr(ord("A") + index)].width = width
    sheet.freeze_panes = "A2"


def formats(sheet, column_formats, first_row=2):
    for row in sheet.iter_rows(min_row=first_row):
        for cell in row:
            number_format = column_formats.get(cell.column_letter)
            if number_format:
                cell.number_format = number_format


def order_list(rng):
    book = Workbook()
    orders = book.active
    orders.title = "Orders"
    header(orders, ["Order No.", "Order Date", "Customer", "Product Code", "Description", "Qty",
                    "Unit Price", "Line Total"], [11, 12, 30, 14, 34, 7, 12, 13])
    day = datetime.date(2024, 1, 3)
    monthly = {}
    for number in range(1, 61):
        day += datetime.timedelta(days=rng.choice((0, 1, 1, 2, 3)))
        customer = rng.choice(CUSTOMERS)
        code, description, _, cost = rng.choice(PRODUCTS)
        quantity = rng.choice((1, 2, 5, 10, 12, 20, 25, 50))
        price = round(cost * 1.45, 2)
        total = round(price * quantity, 2)
        orders.append([f"SO-{24000 + number}", day, customer[1], code, description, quantity, price, total])
        monthly[day.strftime("%B %Y")] = monthly.get(day.strftime("%B %Y"), 0) + total
    formats(orders, {"B": DATE, "F": COUNT, "G": MONEY, "H": MONEY})

    customers = book.create_sheet("Customers")
    header(customers, ["Customer Code", "Name", "City", "Customer Since"], [15, 30, 14, 15])
    for row in CUSTOMERS:
        customers.append(list(row))
    formats(customers, {"D": DATE})

    summary = book.create_sheet("Summary")
    header(summary, ["Month", "Sales", "Share"], [16, 14, 9])
    grand_total = sum(monthly.values())
    for month, total in monthly.items():
        summary.append([month, round(total, 2), total / grand_total])
    formats(summary, {"B": MONEY, "C": PERCENT})
    return book


def inventory(rng):
    book = Workbook()
    stock = book.active
    stock.title = "Stock"
    header(stock, ["Product Code", "Description", "Category", "Bin", "On Hand", "Reorder At", "Unit Cost",
                   "Stock Value", "Last Counted"], [14, 34, 12, 10, 9, 11, 11, 13, 13])
    for code, description, category, cost in PRODUCTS:
        on_hand = rng.randrange(0, 900)
        counted = datetime.date(2024, 2, 1) + datetime.timedelta(days=rng.randrange(0, 28))
        stock.append([code, description, category, rng.choice(LOCATIONS), on_hand, rng.choice((20, 50, 100)),
                      cost, round(on_hand * cost, 2), counted])
    formats(stock, {"E": COUNT, "F": COUNT, "G": MONEY, "H": MONEY, "I": DATE})

    suppliers = book.create_sheet("Suppliers")
    header(suppliers, ["Supplier", "Name", "E-mail", "Lead Time (days)"], [10, 28, 34, 17])
    for row in SUPPLIERS:
        suppliers.append(list(row))

    locations = book.create_sheet("Locations")
    header(locations, ["Bin", "Aisle", "Shelf", "Capacity (units)"], [10, 8, 8, 17])
    for bin_code in LOCATIONS:
        locations.append([bin_code, bin_code[0], int(bin_code[-2:]), rng.choice((400, 600, 800, 1200))])
    formats(locations, {"D": COUNT})
    return book


def staff_roster(rng):
    book = Workbook()
    staff = book.active
    staff.title = "Staff"
    header(staff, ["Employee ID", "First Name", "Last Name", "Team", "Role", "Start Date", "Hours/Week",
                   "Hourly Rate"], [12, 12, 13, 7, 18, 12, 11, 12])
    for index, (first, last, role) in enumerate(STAFF):
        start = datetime.date(2014, 1, 6) + datetime.timedelta(days=rng.randrange(0, 3600))
        staff.append([f"E{10231 + index * 7}", first, last, TEAMS[role], role, start,
                      rng.choice((20, 30, 37.5, 40)), rng.choice((17.5, 18.25, 19.0, 21.5, 24.0, 27.75))])
    formats(staff, {"F": DATE, "G": "0.0", "H": MONEY})

    shifts = book.create_sheet("Week 10 Shifts")
    days = [datetime.date(2024, 3, 4) + datetime.timedelta(days=offset) for offset in range(5)]
    header(shifts, ["Employee ID", "Team"] + [day.strftime("%a") for day in days], [12, 7, 9, 9, 9, 9, 9])
    for index, (_, _, role) in enumerate(STAFF):
        shifts.append([f"E{10231 + index * 7}", TEAMS[role]] +
                      [rng.choice(("Early", "Late", "Day", "Off")) for _ in days])
    shifts.append([])
    shifts.append(["Week starting", days[0]])
    shifts.cell(row=shifts.max_row, column=2).number_format = DATE
    return book


def fixed_bytes(book):
    """The workbook as .xlsx bytes that do not depend on the time of the run."""
    book.properties.creator = "Tallowin"
    book.properties.created = FIXED_TIME
    book.properties.modified = FIXED_TIME
    raw = io.BytesIO()
    book.save(raw)
    fixed = io.BytesIO()
    with zipfile.ZipFile(raw) as source, zipfile.ZipFile(fixed, "w", zipfile.ZIP_DEFLATED) as target:
        for info in source.infolist():
            entry = zipfile.ZipInfo(info.filename, date_time=FIXED_TIME.timetuple()[:6])
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            target.writestr(entry, source.read(info.filename))
    return fixed.getvalue()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_samples.py OUT_FOLDER")
    os.makedirs(sys.argv[1], exist_ok=True)
    rng = random.Random(20240301)
    for name, make in (("Order List.xlsx", order_list), ("Inventory.xlsx", inventory),
                       ("Staff Roster.xlsx", staff_roster)):
        with open(os.path.join(sys.argv[1], name), "wb") as out:
            out.write(fixed_bytes(make(rng)))


if __name__ == "__main__":
    main()
