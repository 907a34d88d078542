' Corvex.Options: its properties, their checks, shared parts, and what each
' option does to a conversion.
Dim r, opts, other, a, d, m, i, j, sheet

Set opts = CreateObject("Corvex.Options")
Set a = opts.ArrayOptions
Set d = opts.DataOptions

' Every property starts at its default, reads back what was set, and
' refuses values the conversions do not know.
Report "InputRegroup", a.InputRegroup
Report "InputRegroupDepth", a.InputRegroupDepth
Report "OutputRegroup", a.OutputRegroup
Report "OutputRegroupDepth", a.OutputRegroupDepth
Report "FitRange", a.FitRange
Report "ReverseDims", a.ReverseDims
Report "TargetClass", d.TargetClass
Report "DateForm", d.DateForm
a.InputRegroup = 2: Report "InputRegroup = 2", a.InputRegroup
a.InputRegroup = 3: Report "InputRegroup = 3", a.InputRegroup
a.InputRegroupDepth = 4: Report "InputRegroupDepth = 4", a.InputRegroupDepth
a.InputRegroupDepth = -1: Report "InputRegroupDepth = -1", a.InputRegroupDepth
a.OutputRegroup = 1: Report "OutputRegroup = 1", a.OutputRegroup
a.OutputRegroup = -1: Report "OutputRegroup = -1", a.OutputRegroup
a.OutputRegroupDepth = 2: Report "OutputRegroupDepth = 2", a.OutputRegroupDepth
a.OutputRegroupDepth = -5: Report "OutputRegroupDepth = -5", a.OutputRegroupDepth
a.FitRange = True: Report "FitRange = True", a.FitRange
a.FitRange = 1: Report "FitRange = 1", a.FitRange
a.ReverseDims = True: Report "ReverseDims = True", a.ReverseDims
a.ReverseDims = False: Report "ReverseDims = False", a.ReverseDims
d.TargetClass = 13: Report "TargetClass = 13", d.TargetClass
d.TargetClass = 5: Report "TargetClass = 5", d.TargetClass
d.TargetClass = 14: Report "TargetClass = 14", d.TargetClass
d.DateForm = 1: Report "DateForm = 1", d.DateForm
d.DateForm = 2: Report "DateForm = 2", d.DateForm
r = opts.ArrayOptions.InputRegroup: Report "opts.ArrayOptions.InputRegroup", r
opts.ArrayOptions.ReverseDims = True: Report "opts.ArrayOptions.ReverseDims = True", opts.ArrayOptions.ReverseDims

' The parts are objects of their own: another options object may share them.
Set other = CreateObject("Corvex.Options")
Set other.ArrayOptions = opts.ArrayOptions: Outcome "Set other.ArrayOptions = opts.ArrayOptions"
Report "other.ArrayOptions.InputRegroup", other.ArrayOptions.InputRegroup
a.InputRegroup = 0
Report "after opts' InputRegroup = 0, other's", other.ArrayOptions.InputRegroup
Set other.DataOptions = Nothing: Outcome "Set other.DataOptions = Nothing"
Set other.DataOptions = demo: Outcome "Set other.DataOptions = a Corvex.Demo"
Set other.ArrayOptions = opts.DataOptions: Outcome "Set other.ArrayOptions = a DataOptions"
Report "other.DataOptions.TargetClass", other.DataOptions.TargetClass

' Options that are not an options object.
r = demo.Convert(1, 5): Report "Convert(1, 5)", r
r = demo.Convert(1, demo): Report "Convert(1, a Corvex.Demo)", r
r = demo.Convert(1, opts.ArrayOptions): Report "Convert(1, an ArrayOptions)", r

' What each option does.
ReDim m(1, 2)
For i = 0 To 1
    For j = 0 To 2
        m(i, j) = i * 3 + j + 1
    Next
Next
Set opts = CreateObject("Corvex.Options")
' Joining: cells of single values of one class become one array (what the
' scripts see of it: one-character texts joined become one text); at depth
' 1 the cells inside the cells are joined instead.
opts.ArrayOptions.InputRegroup = 1
r = demo.Convert(Array("a", "b", "c"), opts): Report "join: Convert(Array(""a"", ""b"", ""c""))", r
r = demo.Convert(Array("a", 2), opts): Report "join: Convert(Array(""a"", 2)) of two classes", r
r = demo.Convert(Array(Array("a", "b"), Array("c")), opts): Report "join: Convert(Array(Array(""a"", ""b""), Array(""c"")))", r
opts.ArrayOptions.InputRegroupDepth = 1
r = demo.Convert(Array(Array("a", "b"), Array("c")), opts): Report "join, depth 1: the same", r
opts.ArrayOptions.InputRegroup = 0
opts.ArrayOptions.InputRegroupDepth = 0
' Splitting: an array handed out becomes cells of single values, a text one
' cell.
opts.ArrayOptions.OutputRegroup = 2
r = demo.Convert(2.5, opts): Report "split: Convert(2.5)", r
r = demo.Convert("text", opts): Report "split: Convert(""text"")", r
r = demo.Convert(m, opts): Report "split: Convert(m)", r
opts.ArrayOptions.OutputRegroup = 0
opts.ArrayOptions.ReverseDims = True
r = demo.Convert(m, opts): Report "reversed: Convert(m)", r
r = demo.Convert("text", opts): Report "reversed: Convert(""text"")", r
opts.ArrayOptions.ReverseDims = False
For Each i In Array(6, 7, 8, 9, 10, 11, 12, 13)
    opts.DataOptions.TargetClass = i
    r = demo.Convert(Array(2.5, -1, 300, True), opts): Report "TargetClass " & i & ": Convert(Array(2.5, -1, 300, True))", r
Next
opts.DataOptions.TargetClass = 4
r = demo.Convert(Array(2.5, True, DateSerial(2001, 2, 3)), opts): Report "TargetClass 4: Convert(Array(2.5, True, date))", r
opts.DataOptions.TargetClass = 0
opts.DataOptions.DateForm = 1
r = demo.Convert(DateSerial(2001, 2, 3) + TimeSerial(4, 5, 6), opts): Report "DateForm 1: Convert(date and time)", r
opts.DataOptions.DateForm = 0
r = demo.Convert(DateSerial(2001, 2, 3) + TimeSerial(4, 5, 6), opts): Report "DateForm 0: Convert(date and time)", r

' FitRange only matters where a Range is written.
Set sheet = CreateObject("Corvex.Sheet")
opts.ArrayOptions.FitRange = True
r = demo.Convert(m, opts): Report "FitRange: Convert(m)", r
Report "FitRange: WriteRange(m, Range(""A1"")) at", demo.WriteRange(m, sheet.Range("A1"), opts).Address
opts.ArrayOptions.FitRange = False
Report "no FitRange: WriteRange(m, Range(""E1"")) at", demo.WriteRange(m, sheet.Range("E1"), opts).Address

Set opts = Nothing: Set other = Nothing: Set a = Nothing: Set d = Nothing: Set sheet = Nothing
Summary "options"
