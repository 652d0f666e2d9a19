# lit configuration of the metering pass's IR tests: every .ll file here carries its own RUN
# lines. The build passes the pass plug-in (%pass), the directory of LLVM's tools (opt,
# FileCheck, not) and where the tests may write their files.
import os

import lit.formats

config.name = "drovane-metering-pass"
config.test_format = lit.formats.ShTest(execute_external=False)
config.suffixes = [".ll"]
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = lit_config.params["exec_root"]
config.substitutions.append(("%pass", lit_config.params["pass"]))
config.environment["PATH"] = os.pathsep.join(
    [lit_config.params["llvm_tools"], config.environment.get("PATH", "")])
