// Every record the readers produce, as JSON (the inspector's `show`). Fields come
// in declaration order; keyed map sections are objects sorted by key; file
// ids are "0x"-prefixed hexadecimal strings.
#pragma once

#include "quillmoor/common/json.h"
#include "quillmoor/dat/gfx_obj.h"
#include "quillmoor/dat/landblock.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/dat/scene.h"
#include "quillmoor/dat/setup_model.h"

namespace quillmoor::dat {

common::Json to_json(const common::Vector3& v);
common::Json to_json(const common::Quaternion& q);
common::Json to_json(const Frame& frame);
common::Json to_json(const common::Plane& plane);
common::Json to_json(const common::Sphere& sphere);

common::Json to_json(const Region& region);
common::Json to_json(const Scene& scene);
common::Json to_json(const ObjectDesc& desc);
common::Json to_json(const SetupModel& setup);
common::Json to_json(const GfxObj& gfx);
common::Json to_json(const BspNode& node);
common::Json to_json(const CellLandblock& terrain);
common::Json to_json(const LandblockInfo& info);

}  // namespace quillmoor::dat
