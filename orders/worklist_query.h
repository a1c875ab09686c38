#pragma once
// The worklist query: the outside tool rurovuru asks the worklist server and leaves the orders
// in the order file of "wlout", which the order dialogs read right after it, in the code page
// the program reads that file in (kOrderCodePageVariable). User-interface thread only; it blocks
// while the tool runs (at most kWorklistQueryBoundMs).
#include <string>
#include <vector>

namespace orders {

// The notice shown when the query failed (template 299), and how long it stays.
inline constexpr unsigned kWorklistQueryNoticeTemplate = 299;
inline constexpr unsigned kWorklistQueryNoticeMs = 1500;
// The tool is ended when it runs longer.
inline constexpr int kWorklistQueryBoundMs = 60000;

// The query is enabled: start option "X", a query host and a query port.
bool WorklistQueryEnabled();
// The tool's arguments after the program: [-v -d] -tdf N [-aet A] [-aec C] host port wlistqry.dcm.
std::vector<std::string> WorklistQueryArguments(bool verbose);

// Runs the tool in the work root. 1 when not enabled or the tool ended with 0; 0 when it could
// not be started (box 11257), ended otherwise or ran past the bound (notice 299 for 1.5 s).
int RunWorklistQuery();

// Binds RunWorklistQuery as the start-up's worklist query.
void BindWorklistQueryService();

}  // namespace orders
