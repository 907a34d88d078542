' ToDates: host day numbers (day 1 is 1 January of year 0) and date texts
' made dates, in values and in the cells of a Range.
Dim r, x, m, sheet, rng, opts

' Values: a copy comes back, the argument itself is left alone.
r = demo.ToDates(730486): Report "ToDates(730486)", r
r = demo.ToDates(730486.5): Report "ToDates(730486.5)", r
r = demo.ToDates(693960): Report "ToDates(693960)", r
r = demo.ToDates(CCur(730487.25)): Report "ToDates(CCur(730487.25))", r
r = demo.ToDates(CSng(730486)): Report "ToDates(CSng(730486))", r
' A day number beyond the dates there are stays a Double (shifted by the
' conversion library, which could not make it a date).
r = demo.ToDates(1E+300): Report "ToDates(1E+300)", r
x = 738945
r = demo.ToDates(x): Report "ToDates(x) of a variable", r
Report "  x", x
r = demo.ToDates("2/29/2024"): Report "ToDates(""2/29/2024"")", r
r = demo.ToDates("March 1, 2024 6:30 PM"): Report "ToDates(""March 1, 2024 6:30 PM"")", r
r = demo.ToDates("not a date"): Report "ToDates(""not a date"")", r
r = demo.ToDates(""): Report "ToDates("""")", r
r = demo.ToDates(DateSerial(2000, 1, 1)): Report "ToDates(DateSerial(2000, 1, 1))", r
r = demo.ToDates(True): Report "ToDates(True)", r
r = demo.ToDates(Empty): Report "ToDates(Empty)", r
r = demo.ToDates(Null): Report "ToDates(Null)", r

' Arrays: each element, nested arrays too; the array keeps its shape.
r = demo.ToDates(Array(730486, "1/2/2000", "x", True, Array(730488.75))): Report "ToDates(Array(730486, ""1/2/2000"", ""x"", True, Array(730488.75)))", r
ReDim m(1, 1)
m(0, 0) = 730486: m(0, 1) = "12/31/1999"
m(1, 0) = 730487: m(1, 1) = Null
r = demo.ToDates(m): Report "ToDates(m) of a 2-by-2 array", r
Report "  m itself", m
r = demo.ToDates(demo.Convert(Array(730486, 730487))): Report "ToDates(Convert(Array(730486, 730487)))", r

' A Range: its cells are converted in place and the Range comes back.
Set sheet = CreateObject("Corvex.Sheet")
sheet.Range("A1:C2").Value = m
sheet.Range("C1").Value = "note"
Set rng = demo.ToDates(sheet.Range("A1:C2")): Report "ToDates(Range(""A1:C2""))", rng
Report "  its Address", rng.Address
Report "  its Value", rng.Value
WScript.Echo sheet.Text
' Host day numbers that Convert and WriteRange put into cells become dates.
Set rng = demo.WriteRange(demo.Convert(DateSerial(2024, 2, 29)), sheet.Range("E1"))
Report "WriteRange(Convert(DateSerial(2024, 2, 29)), Range(""E1"")) leaves", rng.Value
Set rng = demo.ToDates(rng): Report "ToDates of it", rng.Value
' A Range holding nothing that is a date is not written.
sheet.Range("A4:B4").Value = Array("x", True)
Set rng = demo.ToDates(sheet.Range("A4:B4")): Report "ToDates(Range(""A4:B4"")) of no dates", rng.Value
' An object without a Value comes back as it is.
Set opts = CreateObject("Corvex.Options")
Set r = demo.ToDates(opts): Report "ToDates(opts)", r
Set r = demo.ToDates(Nothing): Report "ToDates(Nothing)", r

' What is refused; the next call works.
r = demo.ToDates(): Report "ToDates()", r
r = demo.ToDates(730486, 1): Report "ToDates(730486, 1)", r
r = demo.ToDates(730487): Report "ToDates(730487)", r

m = Empty
Set r = Nothing
Set rng = Nothing
Set opts = Nothing
Set sheet = Nothing
Summary "dates"
