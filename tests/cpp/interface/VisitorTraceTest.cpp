// The validator's path texts and the context collector's records.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "FatalText.h"
#include "interface/VisitorContext.h"
#include "interface/VisitorTrace.h"
#include "utils/FatalError.h"

namespace {

using namespace Zantic;
using visitor::trace::StackFrame;

// The frames are pushed by hand, so only the text building is under test. makeObject adds no
// frame: it puts the type on the innermost one, so the first call types the root and the second
// types index 10.
TEST(VisitorTraceTest, PathTextOfNamedIndexedAndTypedFrames) {
  visitor::Trace<visitor::ZanticValidator> trace;
  trace.makeObject("ModalScenarioDescriptor");
  trace.frames.push_back(StackFrame::named("boundary_conditions"));
  trace.frames.push_back(StackFrame::indexed(10));
  trace.makeObject("PressureForceDescriptor");
  trace.frames.push_back(StackFrame::indexed(0));
  // Four frames are open here. Each note has to carry the whole path from the root, not just its
  // innermost frame, and that frame shows no type because no makeObject followed its push.
  trace.error("e");
  trace.warn("w");

  EXPECT_EQ(trace.frameToString(0), "(name: Root, type: ModalScenarioDescriptor)");
  EXPECT_EQ(trace.frameToString(1), "(name: boundary_conditions)");
  EXPECT_EQ(trace.frameToString(2), "(index: 10, type: PressureForceDescriptor)");
  const std::string path =
      "(name: Root, type: ModalScenarioDescriptor) -> (name: boundary_conditions)"
      " -> (index: 10, type: PressureForceDescriptor) -> (index: 0)";
  ASSERT_EQ(trace.errors.size(), 1u);
  EXPECT_EQ(trace.errors[0].message, "e");
  EXPECT_EQ(trace.errors[0].path, path);
  ASSERT_EQ(trace.warnings.size(), 1u);
  EXPECT_EQ(trace.warnings[0].path, path);

  // The number 2 must stay outside the handle kinds for the abort to be reached, so a new kind
  // with that value needs another number here. This step comes last because the path can no longer
  // be formed afterwards.
  trace.frames.back().handle = static_cast<StackFrame::HandleType>(2);
  EXPECT_EQ(fatalText([&] { trace.pathString(); }), "ABORT: Unknown trace::StackFrame::HandleType");
}

// The scenario has a map entry and a sequence element, so the walk goes several frames deep. A
// push without its pop would leave a second frame at the end.
TEST(VisitorTraceTest, AWalkLeavesOnlyTheRootFrame) {
  auto scenario = std::make_unique<LinearElasticScenarioDescriptor>();
  scenario->materials["m"] = std::make_shared<IsotropicMaterialDescriptor>();
  scenario->boundary_conditions = {std::make_shared<FixedBoundaryDescriptor>()};
  std::unique_ptr<AbstractScenarioDescriptor> root = std::move(scenario);
  visitor::Trace<visitor::ZanticValidator> trace("Top");
  visitor::Context<visitor::ZanticContext> context;
  // Attached and filled before the validator walks, the same order as in validate().
  trace.attach(context);
  context.visitRoot(root);
  trace.visitRoot(root);
  ASSERT_EQ(trace.frames.size(), 1u);
  EXPECT_EQ(trace.pathString(), "(name: Top, type: LinearElasticScenarioDescriptor)");
}

TEST(VisitorTraceTest, ContextRecordsObjectsByTypeInWalkOrder) {
  auto scenario = std::make_unique<ModalScenarioDescriptor>();
  scenario->metadata.step_output = StepOutputMetadata{};
  auto fixed = std::make_shared<FixedBoundaryDescriptor>();
  // The null element has no concrete class to be recorded under, but it still takes its place in
  // the list of the abstract base.
  scenario->boundary_conditions = {fixed, nullptr};
  // Taken before the move, which hands over ownership and leaves the object at its address, so the
  // comparisons below stay valid.
  const ModalScenarioDescriptor& modal = *scenario;
  std::unique_ptr<AbstractScenarioDescriptor> root = std::move(scenario);

  auto child = std::make_shared<InstanceDescriptor>();
  auto sub = std::make_shared<SubAssemblyDescriptor>();
  sub->assembly = {child};
  auto last = std::make_shared<InstanceDescriptor>();
  GeometryDescriptor geometry;
  geometry.assembly = {sub, last};
  geometry.components.resize(2);

  visitor::Context<visitor::ZanticContext> context;
  context.visitRoot(root);
  // A second root adds to the same map; the scenario's records stay.
  context.visitRoot(geometry);

  auto recorded = [&](const std::type_info& type) {
    // Looked up with find, so that asking for an unrecorded type adds no empty entry to the map.
    auto found = context.context_map.find(std::type_index(type));
    return found == context.context_map.end() ? std::vector<const void*>{} : found->second;
  };
  using Addresses = std::vector<const void*>;
  EXPECT_EQ(recorded(typeid(ModalScenarioDescriptor)), Addresses{&modal});
  // The cast comes before the conversion to void*, because a base subobject need not share the
  // address of the whole object.
  EXPECT_EQ(recorded(typeid(AbstractScenarioDescriptor)),
            Addresses{static_cast<const AbstractScenarioDescriptor*>(&modal)});
  EXPECT_EQ(recorded(typeid(Metadata)), Addresses{&modal.metadata});
  EXPECT_EQ(recorded(typeid(StepOutputMetadata)), Addresses{&*modal.metadata.step_output});
  EXPECT_EQ(recorded(typeid(ModalMetadata)), Addresses{&modal.modal_metadata});
  EXPECT_EQ(recorded(typeid(FixedBoundaryDescriptor)), Addresses{fixed.get()});
  EXPECT_EQ(
      recorded(typeid(AbstractBoundaryConditionDescriptor)),
      (Addresses{static_cast<const AbstractBoundaryConditionDescriptor*>(fixed.get()), nullptr}));
  EXPECT_EQ(recorded(typeid(GeometryDescriptor)), Addresses{&geometry});
  EXPECT_EQ(recorded(typeid(SubAssemblyDescriptor)), Addresses{sub.get()});
  EXPECT_EQ(recorded(typeid(InstanceDescriptor)), (Addresses{child.get(), last.get()}));
  // A node is recorded under the base once its subtree has been walked.
  EXPECT_EQ(recorded(typeid(AssemblyNodeDescriptor)),
            (Addresses{static_cast<const AssemblyNodeDescriptor*>(child.get()),
                       static_cast<const AssemblyNodeDescriptor*>(sub.get()),
                       static_cast<const AssemblyNodeDescriptor*>(last.get())}));
  EXPECT_EQ(recorded(typeid(ComponentDescriptor)),
            (Addresses{&geometry.components[0], &geometry.components[1]}));
  // Leaves become current but are not recorded.
  EXPECT_TRUE(recorded(typeid(std::string)).empty());

  // The geometry walk added no scenario, so there is still exactly one and the lookup succeeds.
  EXPECT_EQ(&context.get<AbstractScenarioDescriptor>(), root.get());
}

// Both refusals are covered: no record of the type, then two. The expected texts quote the checked
// expressions, so renaming a variable in them changes this test too.
TEST(VisitorTraceTest, ContextLookupNeedsExactlyOneObject) {
  visitor::Context<visitor::ZanticContext> context;
  EXPECT_EQ(fatalText([&] { context.get<AbstractScenarioDescriptor>(); }),
            "CHECK FAILED:  maybe_ts != context_map.end()  ");
  LinearElasticScenarioDescriptor first, second;
  context.visitScenario(first);
  // The first scenario's record is not replaced, which is what makes the count two.
  context.visitScenario(second);
  EXPECT_EQ(fatalText([&] { context.get<AbstractScenarioDescriptor>(); }),
            "CHECK FAILED:  maybe_ts->second.size() == 1  ");
}

} // namespace
