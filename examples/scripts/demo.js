// demo.js: the Corvex demonstration component from JScript.
//
// JScript passes numbers, text, booleans and null, and the arrays it
// received from a component, which it reads with VBArray and may pass back;
// its own arrays are objects, which the conversion reads as objects. Errors
// come back as exceptions with the host's message as their description.
// It packs lists, reads dates and describes values too; it has no
// variables to pass by reference.
//
// Register the component once, then run the script with the 32-bit script
// host, from the folder that holds them (dist/ of the project, where
// tools/run.sh runs Windows programs under Wine in the project's prefix):
//   ../tools/run.sh regsvr32 /s corvexdemo.dll
//   ../tools/run.sh cscript //nologo demo.js
// On Windows: regsvr32 corvexdemo.dll, then cscript //nologo demo.js (on
// 64-bit Windows the 32-bit ones, in C:\Windows\SysWOW64).
//
// The last line it prints is the summary; a script that stops early (the
// script host reports no error) never prints it.
var demo = new ActiveXObject("Corvex.Demo");
var opts = new ActiveXObject("Corvex.Options");
var sheet = new ActiveXObject("Corvex.Sheet");
var calls = 0, caught = 0;

// ---- showing values ----
// (The JScript test shows values with these functions too.)

// An array received from a component as a VBArray, or null for any other
// value. (Asking typeof of such an array stops Wine's JScript.)
function vbarray(v) {
    try {
        return new VBArray(v);
    } catch (e) {
        return null;
    }
}

// A value as text: arrays from a component with their bounds and elements.
function show(v) {
    var a = vbarray(v);
    if (a) {
        var bounds = [];
        for (var d = 1; d <= a.dimensions(); d++) bounds.push(a.lbound(d) + " to " + a.ubound(d));
        var items = a.toArray();
        for (var i = 0; i < items.length; i++) items[i] = show(items[i]);
        return "array(" + bounds.join(", ") + ") [" + items.join(", ") + "]";
    }
    if (typeof v == "string") return "string \"" + v + "\"";
    if (v === undefined) return "undefined";
    if (v === null) return "null";
    return typeof v + " " + v;
}

// ---- printing ----

function title(text) {
    WScript.Echo("");
    WScript.Echo(text);
}

function report(what, v) {
    calls++;
    WScript.Echo("  " + what + " -> " + show(v));
}

WScript.Echo("Corvex demonstration component, from JScript");

title("Scalars and text, into a host array and back (Convert)");
report("Convert(3.5)", demo.Convert(3.5));
report("Convert(-12)", demo.Convert(-12));
report("Convert(true)", demo.Convert(true));
report("Convert(\"text\")", demo.Convert("text"));
report("Convert(null)", demo.Convert(null));
opts.DataOptions.TargetClass = 4;
report("Convert(0.25, opts) with TargetClass = 4 (text)", demo.Convert(0.25, opts));
opts.DataOptions.TargetClass = 0;

title("Arrays received, read with VBArray and passed back");
var w = demo.Window(5, 50);
report("w = Window(5, 50)", w);
var column = new VBArray(w).toArray();
report("new VBArray(w).toArray()[2]", column[2]);
report("Sum(w)", demo.Sum(w));
report("Transpose(w)", demo.Transpose(w));
opts.ArrayOptions.ReverseDims = true;
report("Convert(w, opts) with ReverseDims = true", demo.Convert(w, opts));
opts.ArrayOptions.ReverseDims = false;

title("The sheet");
sheet.Range("A1:A5").Value = w;
report("ReadRange(Range(\"A2:A3\"))", demo.ReadRange(sheet.Range("A2:A3")));
opts.ArrayOptions.FitRange = true;
var written = demo.WriteRange(demo.Transpose(w), sheet.Range("C1"), opts);
report("WriteRange(Transpose(w), Range(\"C1\"), opts) with FitRange = true, at", written.Address);
WScript.Echo(sheet.Text);

title("Lists, dates and descriptions");
var list = demo.Pack(1, "two", undefined, 3.5);
report("list = Pack(1, \"two\", undefined, 3.5) (undefined is left out)", list);
report("new VBArray(list).toArray()[1]", new VBArray(list).toArray()[1]);
// JScript passes values, not variables: Unpack's outputs cannot reach a
// JScript variable, but its count comes back.
report("Unpack(list, 1, 0, 0)", demo.Unpack(list, 1, 0, 0));
// A date is read with new Date(...) (asking typeof of one stops Wine's
// JScript, as it does for arrays).
var noon = new Date(demo.ToDates(730486.5));
report("ToDates(730486.5), read with new Date",
       noon.getFullYear() + "-" + (noon.getMonth() + 1) + "-" + noon.getDate() + " " + noon.getHours() + ":00");
report("Describe(0.5)", demo.Describe(0.5));
calls++;
WScript.Echo("  DescribeArray(\"hi\"):");
var lines = demo.DescribeArray("hi").split("\r\n");
for (var i = 0; i < lines.length; i++) WScript.Echo("    " + lines[i]);

title("Errors, caught with try");
try {
    demo.Sum([1, 2, 3]);
} catch (e) {
    caught++;
    WScript.Echo("  Sum([1, 2, 3]) failed: " + e.description);
}
try {
    demo.Window("64", 100);
} catch (e) {
    caught++;
    WScript.Echo("  Window(\"64\", 100) failed: " + e.description);
}
report("and the next call works: Sum(w)", demo.Sum(w));

WScript.Echo("");
WScript.Echo("demo.js: " + calls + " calls, " + caught + " errors caught");
