#pragma once
// The render world (log, core, one novel state) on the shared GL context, with GL's default
// state and no error pending at the start of every test; names released during the test are
// deleted after it.

#include <gtest/gtest.h>

#include "platform/gl.h"
#include "support/GlContext.h"
#include "support/RenderWorld.h"

namespace kmr::test {

class GlRenderWorld : public RenderWorld {
protected:
    void SetUp() override {
        RenderWorld::SetUp();
        ASSERT_TRUE(kmr_test::SharedGlContext::instance().makeCurrent());
        platform::gl::resetState();
        platform::gl::drainErrors();
    }
    void TearDown() override {
        platform::gl::drainDeletionQueue();
        RenderWorld::TearDown();
    }
};

} // namespace kmr::test
