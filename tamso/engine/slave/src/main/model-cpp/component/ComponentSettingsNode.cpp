/*
 * Holds the engine-side copy of a component's connections and polyphony flag, and changes it as
 * messages from the settings arrive. Entries are addressed by index, so the list must keep the
 * order and length of the settings' own list.
 */
#include "tmo/component/ComponentSettingsNode.h"

#include <utility>

#include "engine/core/Arguments.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/component/ComponentSettings.h"

namespace tmo::core {

namespace {

// Room for the inports of a large atom: edits seldom allocate on the audio thread.
constexpr std::size_t CONNECTIONS_RESERVE = 16;

// Reads positions 1 to 3 and checks nothing; the caller first makes sure that there are at least
// four arguments. Position 0 is the index.
ComponentSettingsNode::Connection connectionFrom(const engine::Arguments& arguments)
{
    ComponentSettingsNode::Connection connection;
    connection.source = static_cast<EngineObjectNode*>(arguments.getPointer(1));
    connection.outport = arguments.getInt(2);
    connection.unconnectedValue = arguments.getDouble(3);
    return connection;
}

} // namespace

ComponentSettingsNode::ComponentSettingsNode(ComponentSettings* settings, bool effectivelyPolyphonic,
                                             std::vector<Connection> connections)
    : EngineObjectNode(settings), mEffectivelyPolyphonic(effectivelyPolyphonic), mConnections(std::move(connections))
{
    // Comes after the move, so it applies to the list that was handed in; a list with more room
    // than that stays unchanged.
    mConnections.reserve(CONNECTIONS_RESERVE);
}

// Tells the holder to drop its pointer. When the holder itself deletes this node it has cleared
// `mHolder` before, so no call goes back.
ComponentSettingsNode::~ComponentSettingsNode()
{
    if (mHolder != nullptr) {
        mHolder->forgetSettingsNode(this);
    }
}

void ComponentSettingsNode::processMessage(uint32_t messageId, const engine::Arguments* arguments)
{
    const uint32_t count = arguments != nullptr ? arguments->count : 0;
    // Without arguments the index is -1, which fails the range checks below. Signed 64-bit values
    // keep a negative index from turning into a large one.
    const int64_t index = count > 0 ? int64_t(arguments->getInt(0)) : -1;
    const int64_t size = int64_t(mConnections.size());
    switch (messageId) {
    case INSERT_CONNECTION_MESSAGE:
        // Insertion also allows index == size, which appends. With three entries, insert at 3 is
        // valid, while remove or change at 3 is ignored.
        if (count >= 4 && index >= 0 && index <= size) {
            mConnections.insert(mConnections.begin() + index, connectionFrom(*arguments));
        }
        break;
    case REMOVE_CONNECTION_MESSAGE:
        if (index >= 0 && index < size) {
            mConnections.erase(mConnections.begin() + index);
        }
        break;
    case CLEAR_CONNECTIONS_MESSAGE:
        mConnections.clear();
        break;
    case CHANGE_CONNECTION_MESSAGE:
        if (count >= 4 && index >= 0 && index < size) {
            mConnections[std::size_t(index)] = connectionFrom(*arguments);
        }
        break;
    case EFFECTIVELY_POLYPHONIC_MESSAGE:
        if (count > 0) {
            mEffectivelyPolyphonic = arguments->getBool(0);
        }
        break;
    default:
        break;
    }
}

} // namespace tmo::core
