// For the programs that run the engine more than once in one process: the checker, the
// campaign and the benchmarks. Setup.exe runs it once and does not link this.
#pragma once

// Forgets the names the last run left for the result messages: lastSourcePath (the source
// path formed last) and problemName. A run writes them only where it has something to name,
// so a run that ends otherwise would show the name of the run before it. Call it before
// every run.
void forgetLastRunNames();
