' Corvex.Sheet and its Ranges, and the demonstration's Range members:
' reads, writes with and without fit, dates in a Range.
Dim r, sheet, rng, m, i, j, opts, dates

Set sheet = CreateObject("Corvex.Sheet")
Report "empty sheet Text", sheet.Text

' Addresses, sizes, Rows, Columns, Count, Resize, Cells.
Set rng = sheet.Range("B2"): Report "Range(""B2"").Address", rng.Address
Set rng = sheet.Range(" c3:a1 "): Report "Range("" c3:a1 "").Address", rng.Address
Report "  Row, Column", rng.Row & ", " & rng.Column
Report "  Rows.Count", rng.Rows.Count
Report "  Columns.Count", rng.Columns.Count
Report "  Count", rng.Count
Report "  Rows.Rows.Count", rng.Rows.Rows.Count
Set rng = sheet.Range("$XFD$1048576"): Report "Range(""$XFD$1048576"").Address", rng.Address
Set rng = sheet.Range("A1:XFD1048576"): Report "Range(""A1:XFD1048576"").Rows.Count", rng.Rows.Count
r = rng.Count: Report "  Count", r
r = rng.Value: Report "  Value", r
For Each i In Array("", "A", "1", "A0", "XFE1", "A1048577", "AAAA1", "A1:", "A1:B2:C3", "A-1")
    Set rng = sheet.Range(i): Report "Range(""" & i & """)", rng
Next
Set rng = sheet.Range("B2").Resize(2, 3): Report "Range(""B2"").Resize(2, 3).Address", rng.Address
Set rng = rng.Resize(, 1): Report "  .Resize(, 1).Address", rng.Address
Set rng = rng.Resize(4): Report "  .Resize(4).Address", rng.Address
Set rng = rng.Resize(0, 1): Report "  .Resize(0, 1)", rng
Set rng = sheet.Range("XFD1").Resize(1, 2): Report "Range(""XFD1"").Resize(1, 2)", rng
Set rng = sheet.Cells(3, 28): Report "Cells(3, 28).Address", rng.Address
Set rng = sheet.Cells(0, 1): Report "Cells(0, 1)", rng

' Value: a single cell reads as a scalar, several as a 1-based
' two-dimensional array; an empty cell reads as Empty; numbers are kept as
' Doubles, as a spreadsheet keeps them.
sheet.Range("A1").Value = CInt(5): Outcome "Range(""A1"").Value = CInt(5)"
Report "Range(""A1"").Value", sheet.Range("A1").Value
r = sheet.Range("A1"): Report "r = Range(""A1"") (its default property)", r
Report "Range(""A2"").Value", sheet.Range("A2").Value
Report "Range(""A1:B2"").Value", sheet.Range("A1:B2").Value
sheet.Range("A1:B2").Value = "x": Outcome "Range(""A1:B2"").Value = ""x"""
Report "Range(""A1:B2"").Value", sheet.Range("A1:B2").Value
sheet.Range("A1:C1").Value = Array(1, CCur(2.5), DateSerial(2020, 5, 17)): Outcome "Range(""A1:C1"").Value = Array(1, CCur(2.5), date)"
Report "Range(""A1:C1"").Value", sheet.Range("A1:C1").Value
sheet.Range("A1:D2").Value = Array(True, "t"): Outcome "Range(""A1:D2"").Value = Array(True, ""t"") (smaller)"
Report "Range(""A1:D2"").Value", sheet.Range("A1:D2").Value
ReDim m(2, 2)
For i = 0 To 2
    For j = 0 To 2
        m(i, j) = i * 3 + j + 1
    Next
Next
sheet.Range("B2:C3").Value = m: Outcome "Range(""B2:C3"").Value = a 3-by-3 array (larger)"
Report "Range(""A1:D4"").Value", sheet.Range("A1:D4").Value
sheet.Range("A1:D2").Value = Empty: Outcome "Range(""A1:D2"").Value = Empty"
sheet.Range("E1").Value = Null: Outcome "Range(""E1"").Value = Null"
sheet.Range("E1").Value = Array(Array(1)): Outcome "Range(""E1"").Value = Array(Array(1))"
sheet.Range("E1").Value = sheet: Outcome "Range(""E1"").Value = a sheet"
Report "Range(""E1"").Value", sheet.Range("E1").Value
WScript.Echo sheet.Text

' The demonstration's members: a Range read and converted, written with
' and without FitRange.
Set sheet = CreateObject("Corvex.Sheet")
Set opts = CreateObject("Corvex.Options")
sheet.Range("A1:C3").Value = m
r = demo.ReadRange(sheet.Range("A1:C2")): Report "ReadRange(Range(""A1:C2""))", r
r = demo.ReadRange(sheet.Range("B2")): Report "ReadRange(Range(""B2""))", r
r = demo.ReadRange(sheet.Range("E5")): Report "ReadRange(Range(""E5"")) of an empty cell", r
opts.ArrayOptions.ReverseDims = True
r = demo.ReadRange(sheet.Range("A1:C2"), opts): Report "ReadRange(Range(""A1:C2""), reversed)", r
opts.ArrayOptions.ReverseDims = False
r = demo.Sum(sheet.Range("A1:C3")): Report "Sum(Range(""A1:C3""))", r
r = demo.Convert(sheet.Range("C3")): Report "Convert(Range(""C3""))", r
Set rng = demo.WriteRange(Array(1, 2, 3), sheet.Range("E1")): Report "WriteRange(Array(1, 2, 3), Range(""E1"")) at", rng.Address
opts.ArrayOptions.FitRange = True
Set rng = demo.WriteRange(Array(1, 2, 3), sheet.Range("E2"), opts): Report "WriteRange(Array(1, 2, 3), Range(""E2""), fit) at", rng.Address
Set rng = demo.WriteRange(demo.Transpose(Array("a", "b")), sheet.Range("E3"), opts): Report "WriteRange(a column of texts, Range(""E3""), fit) at", rng.Address
Set rng = demo.WriteRange(7, sheet.Range("G1:H1"), opts): Report "WriteRange(7, Range(""G1:H1""), fit) at", rng.Address
Set rng = demo.WriteRange(m, sheet.Range("A5:B5"), opts): Report "WriteRange(3-by-3, Range(""A5:B5""), fit) at", rng.Address
Set rng = demo.WriteRange(sheet.Range("A1:C1"), sheet.Range("A9"), opts): Report "WriteRange(Range(""A1:C1""), Range(""A9""), fit) at", rng.Address
Set rng = demo.WriteRange(Array(Array(1), 2), sheet.Range("E9"), opts): Report "WriteRange(Array(Array(1), 2), Range(""E9""))", rng
WScript.Echo sheet.Text

' Dates in a Range: read as day numbers, or as text with DateForm = 1; a
' date written through the conversion arrives as its day number.
Set sheet = CreateObject("Corvex.Sheet")
sheet.Range("A1").Value = DateSerial(2000, 1, 1)
sheet.Range("A2").Value = DateSerial(1999, 12, 31) + TimeSerial(18, 0, 0)
sheet.Range("A3").Value = "not a date"
r = demo.ReadRange(sheet.Range("A1:A3")): Report "ReadRange(dates)", r
opts.DataOptions.DateForm = 1
r = demo.ReadRange(sheet.Range("A1:A3"), opts): Report "ReadRange(dates, DateForm = 1)", r
opts.DataOptions.DateForm = 0
Set rng = demo.WriteRange(DateSerial(2000, 1, 1), sheet.Range("B1")): Report "WriteRange(DateSerial(2000, 1, 1), Range(""B1"")) then Value", rng.Value
WScript.Echo sheet.Text

Set sheet = Nothing: Set rng = Nothing: Set opts = Nothing
Summary "ranges"
