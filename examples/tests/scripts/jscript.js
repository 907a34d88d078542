// What JScript can do with the component: scalars and text, arrays it
// received passed back and read with VBArray, options, the sheet, errors
// caught with try; the next call works after each error. The test program
// puts demo.js's functions that show values (vbarray, show) in front of it.
var demo = new ActiveXObject("Corvex.Demo");
var calls = 0;

function hex(n) {
    return (n < 0 ? n + 0x100000000 : n).toString(16).toUpperCase();
}

// Runs f and prints what it answered, or the error it threw.
function report(what, f) {
    calls++;
    try {
        WScript.Echo(what + " -> " + show(f()));
    } catch (e) {
        WScript.Echo(what + " -> error " + hex(e.number) + ": " + e.description);
    }
}

report("Convert(3.5)", function () { return demo.Convert(3.5); });
report("Convert(-7)", function () { return demo.Convert(-7); });
report("Convert(2147483648)", function () { return demo.Convert(2147483648); });
report("Convert(false)", function () { return demo.Convert(false); });
report("Convert(\"text\")", function () { return demo.Convert("text"); });
report("Convert(\"\")", function () { return demo.Convert(""); });
report("Convert(null)", function () { return demo.Convert(null); });
report("Convert(undefined)", function () { return demo.Convert(undefined); });
report("Convert(new Date(2000, 0, 1))", function () { return demo.Convert(new Date(2000, 0, 1)); });
report("Sum(12)", function () { return demo.Sum(12); });

var w = demo.Window(4, 40);
report("w = Window(4, 40)", function () { return w; });
report("new VBArray(w).getItem(2, 1)", function () { return new VBArray(w).getItem(2, 1); });
report("new VBArray(w).toArray().length", function () { return new VBArray(w).toArray().length; });
report("Sum(w)", function () { return demo.Sum(w); });
report("Transpose(w)", function () { return demo.Transpose(w); });
report("Convert(Transpose(w))", function () { return demo.Convert(demo.Transpose(w)); });

var opts = new ActiveXObject("Corvex.Options");
opts.ArrayOptions.ReverseDims = true;
opts.DataOptions.TargetClass = 4;
report("opts.ArrayOptions.ReverseDims", function () { return opts.ArrayOptions.ReverseDims; });
report("Convert(w, opts) reversed, as text", function () { return demo.Convert(w, opts); });
report("opts.DataOptions.TargetClass = 99", function () { opts.DataOptions.TargetClass = 99; });
report("opts.DataOptions.TargetClass", function () { return opts.DataOptions.TargetClass; });

var sheet = new ActiveXObject("Corvex.Sheet");
report("Range(\"B2:B5\").Value = w", function () { sheet.Range("B2:B5").Value = w; });
report("Range(\"B3:B4\").Value", function () { return sheet.Range("B3:B4").Value; });
report("ReadRange(Range(\"B2\"))", function () { return demo.ReadRange(sheet.Range("B2")); });
var fit = new ActiveXObject("Corvex.Options");
fit.ArrayOptions.FitRange = true;
report("WriteRange(Transpose(w), Range(\"D1\"), fit).Address",
       function () { return demo.WriteRange(demo.Transpose(w), sheet.Range("D1"), fit).Address; });
WScript.Echo(sheet.Text);

// JScript arrays and objects are objects to the component: it reads their
// Value, which they lack.
report("Sum([1, 2, 3])", function () { return demo.Sum([1, 2, 3]); });
report("Convert({})", function () { return demo.Convert({}); });
report("Window(\"64\", 100)", function () { return demo.Window("64", 100); });
report("Window(64, w)", function () { return demo.Window(64, w); });
report("Convert(1, \"options\")", function () { return demo.Convert(1, "options"); });
report("Window(3, 40)", function () { return demo.Window(3, 40); });

// Lists, dates and dumps. JScript passes values, never its variables, so an
// output of Unpack cannot reach a JScript variable: the count comes back.
// A date is read with new Date(...) (asking typeof of one stops Wine's
// JScript, as it does for arrays).
var list = demo.Pack(1, "two", null, undefined, 3.5);
report("list = Pack(1, \"two\", null, undefined, 3.5)", function () { return list; });
report("Pack()", function () { return demo.Pack(); });
report("Unpack(list, 1)", function () { return demo.Unpack(list, 1); });
var out = 0;
report("Unpack(list, 1, out)", function () { return demo.Unpack(list, 1, out); });
report("out", function () { return out; });
report("Unpack(w, 3, out)", function () { return demo.Unpack(w, 3, out); });
report("Describe(2.5)", function () { return demo.Describe(2.5); });
report("Describe(\"text\")", function () { return demo.Describe("text"); });
report("Describe(null)", function () { return demo.Describe(null); });
report("DescribeArray(list)", function () { return demo.DescribeArray(list); });
report("new Date(ToDates(730486.5)): year, month, day, hour", function () {
    var d = new Date(demo.ToDates(730486.5));
    return d.getFullYear() + ", " + (d.getMonth() + 1) + ", " + d.getDate() + ", " + d.getHours();
});
report("new Date(ToDates(\"2/29/2024\")).getDate()", function () { return new Date(demo.ToDates("2/29/2024")).getDate(); });
report("ToDates(\"not a date\")", function () { return demo.ToDates("not a date"); });
report("ToDates(sheet.Range(\"B2:B3\")).Address", function () { return demo.ToDates(sheet.Range("B2:B3")).Address; });
report("DescribeArray({})", function () { return demo.DescribeArray({}); });
report("Describe(list) after it", function () { return demo.Describe(list).length; });

w = null;
list = null;
opts = null;
fit = null;
sheet = null;
WScript.Echo("jscript: " + calls + " calls; live objects " + demo.LiveObjects + ", live host arrays " + demo.LiveArrays);
