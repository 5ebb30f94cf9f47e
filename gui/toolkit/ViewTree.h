// One line per view of a tree: two spaces per depth, class, rectangle,
// visible/hidden, active/inactive, then whatever `extra` adds for the view.
#pragma once

#include <functional>
#include <ostream>
#include <string>

class CView;
struct CRect;

// A container's draw shapes come first, one line each ("CDrawShape", rectangle, "shape"
// and its figure).
void dumpViewTree(CView* root, std::ostream& out, const std::function<std::string(CView*)>& extra = nullptr);
// What a view shows beyond its place, each part led by a space: option and list menus
// " index=N entries=A|-|B" (a separator "-"; with entryValue, each title followed by
// ":" and what it answers for that index), scroll views " offset=X,Y vbar=V@rect
// hbar=none" (data browsers add their selection and cells), tab views " tab=N".
std::string describeViewState(CView* view, const std::function<std::string(CView*, std::int32_t)>& entryValue = nullptr);
// A number as the tree lines print it ("%g"), and a rectangle as "l,t,r,b".
std::string treeNumber(double v);
std::string treeRect(const CRect& r);
// The most derived toolkit class name the view answers to.
const char* viewClassName(CView* view);
