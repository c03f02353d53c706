// The cost of the one Java call per byte that the file loaders must make: a
// native thread calls Device.setBufferData on the real host class, with the
// pending-exception check after each call, as the loaders do.
//   bench_jni_upcall DREV_JAR [CALLS]
#include <jni.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_jni_upcall DREV_JAR [CALLS]\n");
    return 2;
  }
  const long calls = argc > 2 ? std::atol(argv[2]) : 1L << 24;
  std::string classPath = std::string("-Djava.class.path=") + argv[1];
  JavaVMOption options[1] = {{classPath.data(), nullptr}};
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = 1;
  args.options = options;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return 1;

  jclass device = env->FindClass("com/kavro/drev/Device");
  if (device == nullptr) return 1;
  jobject object =
      env->NewObject(device, env->GetMethodID(device, "<init>", "(Ljava/lang/String;Ljava/lang/String;IJ)V"), nullptr,
                     nullptr, 0, jlong{0});
  env->CallVoidMethod(object, env->GetMethodID(device, "addBuffer", "(ILjava/lang/String;I)V"), 0, nullptr,
                      jint{1 << 20});
  const jmethodID set = env->GetMethodID(device, "setBufferData", "(II)V");
  if (env->ExceptionCheck() || set == nullptr) return 1;

  double best = 0;
  for (int round = 0; round < 3; ++round) {  // the first rounds warm the compiler up
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) {
      env->CallVoidMethod(object, set, static_cast<jint>(i & 0xFFFFF), static_cast<jint>(i & 0xFF));
      if (env->ExceptionCheck()) return 1;
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = round == 0 || took.count() < best ? took.count() : best;
  }
  std::printf("%.0f ns a call, %.2f s for %ld calls\n", best / static_cast<double>(calls), best / 1e9, calls);
  return 0;
}
