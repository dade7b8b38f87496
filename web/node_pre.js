// The program under node reads its module from a file. Node's fetch takes no file
// names, and the loader would try it first, so this build hides fetch from the loader
// (the declaration shadows the global one in this script only).
var fetch = undefined;
