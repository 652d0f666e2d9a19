//===- ChargePotentials.cpp - Charges moved onto a few CFG edges ----------===//
//
// The tree is a maximum spanning tree (Kruskal with union-find) under the
// caller's edge weights, so that the frequently taken edges carry no charge.
// Potentials are then assigned by a walk over the tree from the entry block;
// blocks the entry cannot reach form their own components, rooted at their
// first block, and get potentials all the same so that their code stays valid.
//
//===----------------------------------------------------------------------===//
#include "ChargePotentials.h"

#include <algorithm>
#include <cassert>
#include <numeric>
#include <vector>

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Function.h"

using namespace llvm;

namespace drovane {

namespace {

struct Edge {
  unsigned From, To; // block numbers
  uint64_t Weight;
};

class UnionFind {
public:
  explicit UnionFind(unsigned N) : Parent(N) {
    std::iota(Parent.begin(), Parent.end(), 0u);
  }
  unsigned find(unsigned X) {
    while (Parent[X] != X) {
      Parent[X] = Parent[Parent[X]];
      X = Parent[X];
    }
    return X;
  }
  bool unite(unsigned A, unsigned B) {
    A = find(A);
    B = find(B);
    if (A == B)
      return false;
    Parent[B] = A;
    return true;
  }

private:
  std::vector<unsigned> Parent;
};

} // namespace

ChargePotentials::ChargePotentials(
    const Function &F, const DenseMap<const BasicBlock *, Charge> &Charges,
    const EdgeWeightFn &EdgeWeight)
    : Charges(Charges) {
  std::vector<const BasicBlock *> Blocks;
  DenseMap<const BasicBlock *, unsigned> Number;
  for (const BasicBlock &BB : F) {
    Number[&BB] = Blocks.size();
    Blocks.push_back(&BB);
  }

  // Distinct edges in block order; a switch may list the same successor several
  // times.
  std::vector<Edge> Edges;
  for (const BasicBlock *BB : Blocks) {
    SmallVector<const BasicBlock *, 4> Seen;
    for (const BasicBlock *Succ : successors(BB)) {
      if (is_contained(Seen, Succ))
        continue;
      Seen.push_back(Succ);
      Edges.push_back({Number[BB], Number[Succ], EdgeWeight(BB, Succ)});
    }
  }
  std::stable_sort(
      Edges.begin(), Edges.end(),
      [](const Edge &A, const Edge &B) { return A.Weight > B.Weight; });

  // Kruskal: an edge joins the tree unless it closes a cycle.
  std::vector<SmallVector<std::pair<unsigned, bool>, 4>> Tree(Blocks.size());
  UnionFind Components(Blocks.size());
  for (const Edge &E : Edges) {
    if (E.From == E.To || !Components.unite(E.From, E.To))
      continue;
    Tree[E.From].push_back({E.To, /*Forward=*/true});
    Tree[E.To].push_back({E.From, /*Forward=*/false});
  }

  // Walk the tree from each root. For a tree edge U->V the charge is zero when
  //   p(V) = p(U) + cost(V)   and   s(V) = s(U) ^ constant(V);
  // walked backwards from V to U, the same equations solve for p(U) and s(U).
  std::vector<bool> Assigned(Blocks.size(), false);
  for (unsigned Root = 0; Root < Blocks.size(); ++Root) {
    if (Assigned[Root])
      continue;
    Assigned[Root] = true;
    Potentials[Blocks[Root]] = {0, 0};
    std::vector<unsigned> Stack{Root};
    while (!Stack.empty()) {
      unsigned U = Stack.back();
      Stack.pop_back();
      Charge PU = Potentials[Blocks[U]];
      for (auto [V, Forward] : Tree[U]) {
        if (Assigned[V])
          continue;
        Assigned[V] = true;
        // The charge of the edge's target: V when walking forwards, U when
        // walking backwards.
        const Charge &Target = Charges.find(Blocks[Forward ? V : U])->second;
        Charge PV;
        PV.Fuel = Forward ? PU.Fuel + Target.Fuel : PU.Fuel - Target.Fuel;
        PV.Constant = PU.Constant ^ Target.Constant;
        Potentials[Blocks[V]] = PV;
        Stack.push_back(V);
      }
    }
  }
}

Charge ChargePotentials::potential(const BasicBlock *BB) const {
  auto It = Potentials.find(BB);
  assert(It != Potentials.end() && "block of another function");
  return It->second;
}

void ChargePotentials::addEdgeBlock(const BasicBlock *Edge,
                                    const BasicBlock *From) {
  assert(!Potentials.count(Edge) && "an edge block is added once");
  Charge P = potential(From);
  Potentials[Edge] = P;
}

Charge ChargePotentials::edgeCharge(const BasicBlock *From,
                                    const BasicBlock *To) const {
  Charge PFrom = potential(From), PTo = potential(To);
  const Charge &Target = Charges.find(To)->second;
  return {Target.Fuel + PFrom.Fuel - PTo.Fuel,
          Target.Constant ^ PFrom.Constant ^ PTo.Constant};
}

} // namespace drovane
